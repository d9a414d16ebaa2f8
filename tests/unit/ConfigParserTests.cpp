/*
 * These tests read config.xml text through the platform XML parser with a BRVConfigParser as its
 * delegate, then check the preferences, plugin map, startup names and start page it gathers. They
 * also cover the text-to-boolean and text-to-number helpers and BRVPreferences lookups with
 * defaults.
 */
#include <gtest/gtest.h>

#include <clocale>

#include "BRVConfigParser.h"
#include "BRVFatal.h"
#include "Platform/Plist.h"
#include "TestSupport.h"

namespace brv {
namespace {

// raiseParseError runs after parse so that a failure recorded during parsing surfaces as a
// FatalError. The config is returned by value and so outlives the temporary directory.
BRVConfigParser parse(const std::string& xml) {
    test::TempDir dir;
    auto file = dir.write("config.xml", xml);
    auto parser = platform::XMLParser::create(file);
    BRVConfigParser config;
    parser->setDelegate(&config);
    parser->parse();
    config.raiseParseError();
    return config;
}

// Feature names become lower-case keys, and the "ios-package" param name is matched in any case. A
// param outside any feature is ignored, and the last content src is the start page.
TEST(ConfigParser, ReadsPreferencesFeaturesAndStartPage) {
    auto config = parse(R"(<?xml version="1.0"?>
<widget id="x">
  <preference name="BackgroundColor" value="#FFF"/>
  <preference name="BACKGROUNDCOLOR" value="#000"/>
  <preference name="ErrorUrl" value="error.html"/>
  <preference name="ErrorUrl"/>
  <feature name="Device">
    <param name="ios-package" value="BRVDevice"/>
    <param name="onload" value="true"/>
  </feature>
  <feature name="Twice">
    <param name="IOS-PACKAGE" value="BRVTwice"/>
    <param name="onload" value="true"/>
    <param name="x" onload="TRUE"/>
  </feature>
  <feature name="NotMarked">
    <param name="ios-package" value="BRVNotMarked"/>
    <param name="onload" value="True"/>
  </feature>
  <param name="ios-package" value="Orphan"/>
  <content src="first.html"/>
  <content src="main.html?x=1"/>
</widget>)");
    // The later of two preferences differing only in letter case wins; no value removes.
    EXPECT_EQ(config.settings().brivaneSettingForKey("backgroundcolor"), "#000");
    // Setting lookups ignore letter case, so either spelling finds the stored "#000".
    EXPECT_EQ(config.settings().brivaneSettingForKey("BackgroundColor"), "#000");
    EXPECT_FALSE(config.settings().brivaneSettingForKey("ErrorUrl"));
    const std::map<std::string, std::string, std::less<>> plugins{
        {"device", "BRVDevice"}, {"twice", "BRVTwice"}, {"notmarked", "BRVNotMarked"}};
    EXPECT_EQ(config.pluginsDict(), plugins);
    // "twice" appears twice: once for its onload param valued "true" and once for the param
    // carrying an onload attribute of "TRUE". The value "True" on NotMarked does not count.
    EXPECT_EQ(config.startupPluginNames(), (std::vector<std::string>{"device", "twice", "twice"}));
    EXPECT_EQ(config.startPage(), "main.html?x=1");
}

TEST(ConfigParser, ParamOutsideAFeatureAndMissingValuesChangeNothing) {
    // The param before any feature and the onload param after a feature has closed change nothing.
    // The later value-less content element leaves no start page.
    auto config = parse(R"(<widget>
  <param name="ios-package" value="Before"/>
  <feature name="A"><param name="ios-package" value="First"/></feature>
  <param name="onload" value="true"/>
  <feature name="A"><param name="ios-package"/></feature>
  <content src="x.html"/><content/>
</widget>)");
    EXPECT_TRUE(config.pluginsDict().empty());  // the value-less param removed the entry
    EXPECT_TRUE(config.startupPluginNames().empty());
    EXPECT_FALSE(config.startPage());
}

TEST(ConfigParser, ParseErrorIsFatalWithLineAndColumn) {
    try {
        parse("<widget>\n  <preference name=\"a\" value=\"b\">\n</widget>");
        FAIL() << "no fatal error";
    } catch (const FatalError& e) {
        EXPECT_STREQ(e.what(), "config.xml parse error line 3 col 3");
    }
}

TEST(Preferences, TextToBoolean) {
    // After optional spaces and one sign, text reads as true when it starts with t, y or a digit
    // that is nonzero after any leading zeros. This is why "10" and "-0009" are true but "00" is
    // false.
    const std::pair<const char*, bool> cases[] = {
        {"true", true}, {"TRUE", true},  {"yes", true},    {"1", true},   {"10", true},
        {"  +t", true}, {"-0009", true}, {"false", false}, {"no", false}, {"0", false},
        {"00", false},  {"", false},     {"  ", false},    {"-", false},  {"x", false},
    };
    for (auto [text, expected] : cases) EXPECT_EQ(brv_boolValue(text), expected) << text;
}

TEST(Preferences, TextToNumber) {
    // brv_floatValue reads the longest leading decimal number and ignores the rest, so "1e" gives
    // 1 and "0x10" gives 0. The result has float precision, hence double(0.1f).
    const std::pair<const char*, double> cases[] = {
        {"12.5px", 12.5}, {"abc", 0},  {"  -3", -3}, {"1e2x", 100}, {"1e", 1},
        {".5", 0.5},      {"0x10", 0}, {"inf", 0},   {"", 0},       {"0.1", double(0.1f)},
    };
    for (auto [text, expected] : cases) EXPECT_EQ(brv_floatValue(text), expected) << text;
}

// The program runs under the user's locale (gtk_init applies it); numbers in the bundle's files
// are written with a point whatever it is.
TEST(Preferences, NumbersIgnoreACommaDecimalLocale) {
    // The locale is restored before any assertion, so an early return from ASSERT_TRUE cannot
    // leave the comma-decimal locale active for later tests.
    const std::string previous = std::setlocale(LC_ALL, nullptr);
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8")) GTEST_SKIP() << "de_DE.UTF-8 is not installed";
    const float asRead = brv_floatValue("12.5");
    auto plist = platform::plist::parse(
        "<?xml version=\"1.0\"?><plist version=\"1.0\"><real>0.25</real></plist>");
    std::setlocale(LC_ALL, previous.c_str());
    EXPECT_EQ(asRead, 12.5f);
    ASSERT_TRUE(plist);
    EXPECT_EQ(*plist, boost::json::value(0.25));
}

TEST(Preferences, LookupsUseDefaultsOnlyWhenAbsent) {
    BRVPreferences prefs;
    // Keys are stored as given and looked up in any case. A stored "false" overrides the default
    // of true.
    prefs.setBrivaneSetting("false", "Flag");
    prefs.setBrivaneSetting("12.5px", "Gap");
    EXPECT_FALSE(prefs.brivaneBoolSettingForKey("FLAG", true));
    EXPECT_TRUE(prefs.brivaneBoolSettingForKey("missing", true));
    EXPECT_EQ(prefs.brivaneFloatSettingForKey("gap", 1), 12.5);
    EXPECT_EQ(prefs.brivaneFloatSettingForKey("missing", 7), 7);
}

}  // namespace
}  // namespace brv
