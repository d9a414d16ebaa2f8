/*
 * Checks how the intent-and-navigation filter reads its allow-navigation and allow-intent rules
 * from config.xml and decides each web view load with them. The fixture starts a host with a given
 * config, then drives top-level loads through go() and frame loads through navigateFrame(),
 * reading the outcome from three places: whether the load proceeds, which URLs the platform opened
 * externally, and which ERROR lines were logged. Rules are fixed once the host starts; later edits
 * to config.xml do not reach a filter created afterwards.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "BRVConfigParser.h"
#include "BRVIntentAndNavigationFilter.h"
#include "HostFixture.h"

namespace brv {
namespace {
using platform::NavigationType;

// Feature block that loads the filter at start-up; each test appends its rules after it so the
// same config holds both.
const std::string kFilterFeature = R"(
<feature name="IntentAndNavigationFilter">
  <param name="ios-package" value="BRVIntentAndNavigationFilter"/>
  <param name="onload" value="true"/>
</feature>
)";

class NavigationFilterTest : public test::HostTest {
protected:
    // Registration must happen before start() so the controller can build the filter from its
    // ios-package name.
    NavigationFilterTest() { BRVIntentAndNavigationFilter::registerClass(); }

    // The plugin is keyed by its class name; at() throws if the filter was never created.
    BRVIntentAndNavigationFilter& filter() {
        return static_cast<BRVIntentAndNavigationFilter&>(
            *controller_->pluginObjects().at("BRVIntentAndNavigationFilter"));
    }
    // Accumulates across a whole test, so cases compare sizes before and after rather than the
    // full list.
    const std::vector<std::string>& handedOver() { return platform_->openedExternalURLs(); }
    std::vector<std::string> errorLines() {
        std::vector<std::string> lines;
        for (const auto& line : log_.lines()) {
            // rfind from position 0 is a prefix test: only lines that begin with ERROR are kept.
            if (line.rfind("ERROR", 0) == 0) lines.push_back(line);
        }
        return lines;
    }
    // A top-level load; an allowed one runs to its end so the next starts afresh.
    bool go(const std::string& url, NavigationType type) {
        const bool loaded = webView().navigate(url, type);
        if (loaded) webView().finishLoad();
        return loaded;
    }
};

// Any value of which other than "navigation" yields the intent wording.
std::string rejected(const std::string& which, const std::string& url) {
    return which == "navigation"
               ? "ERROR Internal navigation rejected - <allow-navigation> not set for url='" + url +
                     "'"
               : "ERROR External navigation rejected - <allow-intent> not set for url='" + url +
                     "'";
}

TEST_F(NavigationFilterTest, ReadsTheRulesAtStartUpInDocumentOrder) {
    start(kFilterFeature + R"(
<allow-navigation href="https://app.example.org/*"/>
<allow-intent href="tel:*"/>
<allow-navigation/>
<allow-intent href="https://*/*"/>
<allow-navigation href="http://both.example.org/*"/>
<feature name="Other"><allow-intent href="mailto:*"/></feature>
)");
    EXPECT_EQ(filter().allowNavigations(),
              (std::vector<std::string>{"file://", "https://app.example.org/*",
                                        "http://both.example.org/*"}));
    EXPECT_EQ(filter().allowIntents(),
              (std::vector<std::string>{"tel:*", "https://*/*", "mailto:*"}));
    ASSERT_NE(filter().allowNavigationsWhitelist(), nullptr);
    ASSERT_NE(filter().allowIntentsWhitelist(), nullptr);
    EXPECT_EQ(filter().filterUrl("file:///any/where"), NavigationFilterValue::NavigationAllowed);
    EXPECT_EQ(filter().filterUrl("mailto:a@example.org"), NavigationFilterValue::IntentAllowed);
    EXPECT_EQ(filter().filterUrl("sms:1"), NavigationFilterValue::NoneAllowed);
}

TEST_F(NavigationFilterTest, DecidesEveryLoadByTypeAndRule) {
    start(kFilterFeature + R"(
<allow-navigation href="https://app.example.org/*"/>
<allow-navigation href="http://both.example.org/*"/>
<allow-intent href="https://*/*"/>
<allow-intent href="http://both.example.org/*"/>
<allow-intent href="tel:*"/>
)");
    bundle_.write("www/page.html", "page");
    const std::string intent = "https://elsewhere.example.net/x?y=1";
    const std::string neither = "http://nowhere.example.net/";
    // handedOver means the URL was given to the platform to open externally; lines are the exact
    // ERROR lines expected for that one case.
    struct Case {
        std::string url;
        NavigationType type;
        bool frame;  // asked by a frame of the page rather than for the page itself
        bool loads;
        bool handedOver;
        std::vector<std::string> lines;
    } cases[] = {
        {"https://app.example.org/index.html", NavigationType::LinkClicked, false, true, false, {}},
        {"https://app.example.org/frame.html", NavigationType::Other, true, true, false, {}},
        {www("page.html"), NavigationType::LinkClicked, false, true, false, {}},
        // Navigation wins over intent.
        {"http://both.example.org/x", NavigationType::LinkClicked, false, true, false, {}},
        // Intent URLs go to another application only for a link the user followed: a load by
        // script, even one that looks top-level, may be a frame's and is refused.
        {intent, NavigationType::LinkClicked, false, false, true, {}},
        {intent, NavigationType::Other, false, false, false, {}},
        {intent, NavigationType::Other, true, false, false, {}},
        {intent, NavigationType::FormSubmitted, false, false, false, {}},
        {intent, NavigationType::BackForward, false, false, false, {}},
        {intent, NavigationType::Reload, false, false, false, {}},
        {intent, NavigationType::FormResubmitted, false, false, false, {}},
        {"tel:+15551234", NavigationType::LinkClicked, false, false, true, {}},
        {"tel:+15551234", NavigationType::Other, true, false, false, {}},
        // Neither: both lines for a clicked link, the first only otherwise.
        {neither,
         NavigationType::LinkClicked,
         false,
         false,
         false,
         {rejected("navigation", neither), rejected("intent", neither)}},
        {neither, NavigationType::Other, false, false, false, {rejected("navigation", neither)}},
        {neither,
         NavigationType::FormSubmitted,
         false,
         false,
         false,
         {rejected("navigation", neither)}},
        {neither, NavigationType::Other, true, false, false, {rejected("navigation", neither)}},
    };
    // Each case clears the log first, so its expected lines never include an earlier case's
    // output.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url + " type " + std::to_string(static_cast<int>(c.type)) +
                     (c.frame ? " frame" : ""));
        log_.clear();
        const std::size_t before = handedOver().size();
        // Frame loads go through navigateFrame without finishLoad; top-level ones use go so an
        // allowed load completes before the next case.
        const bool loads = c.frame ? webView().navigateFrame(c.url, c.type) : go(c.url, c.type);
        EXPECT_EQ(loads, c.loads);
        EXPECT_EQ(handedOver().size(), before + (c.handedOver ? 1 : 0));
        // The emptiness guard stops back() running on an empty list once the size expectation has
        // already failed.
        if (c.handedOver && !handedOver().empty()) {
            EXPECT_EQ(handedOver().back(), c.url);
        }
        EXPECT_EQ(errorLines(), c.lines);
    }
}

TEST_F(NavigationFilterTest, WithoutNavigationRulesOnlyFileUrlsLoad) {
    start(kFilterFeature + R"(<allow-intent href="http://example.org/*"/>)");
    bundle_.write("www/page.html", "page");
    EXPECT_TRUE(go(www("page.html"), NavigationType::LinkClicked));
    // A clicked link that matches neither kind of rule logs both rejection lines, so the count
    // becomes 2.
    EXPECT_FALSE(go("http://other.example.org/", NavigationType::LinkClicked));
    EXPECT_EQ(errorLines().size(), 2u);
    // An intent match is opened externally but does not load in the web view.
    EXPECT_FALSE(go("http://example.org/a", NavigationType::LinkClicked));
    EXPECT_EQ(handedOver(), std::vector<std::string>{"http://example.org/a"});
}

// The end-to-end bundle's rules, on the memory backend: what its page's links and buttons lead to.
TEST_F(NavigationFilterTest, EndToEndBundleRules) {
    // The hook copies the fixture's config.xml over the bundle's, so the rules come from that file
    // and not from the empty config given here.
    start("", {}, [this](BRVViewController&) {
        std::filesystem::copy_file(test::fixture("bundles/urls/config.xml"),
                                   bundle_.path() / "config.xml",
                                   std::filesystem::copy_options::overwrite_existing);
    });
    // Prefix for the URLs checked against the copied rules.
    const std::string server = "http://127.0.0.1:38111";
    EXPECT_TRUE(go(www("second.html"), NavigationType::LinkClicked));
    EXPECT_TRUE(go(server + "/allowed/page.html", NavigationType::LinkClicked));
    EXPECT_TRUE(go(server + "/both/page.html", NavigationType::LinkClicked));
    EXPECT_FALSE(go("brvtest-intent:clicked", NavigationType::LinkClicked));
    EXPECT_FALSE(go("brvtest-intent:script", NavigationType::Other));
    EXPECT_FALSE(webView().navigateFrame("brvtest-intent:frame", NavigationType::Other));
    // Of the three intent loads only the clicked link is handed over, and refusing the script and
    // frame ones logs no error.
    EXPECT_EQ(handedOver(), (std::vector<std::string>{"brvtest-intent:clicked"}));
    EXPECT_TRUE(errorLines().empty());

    EXPECT_FALSE(go(server + "/refused/page.html", NavigationType::LinkClicked));
    EXPECT_FALSE(go(server + "/refused/script.html", NavigationType::Other));
    EXPECT_FALSE(webView().navigateFrame(server + "/refused/frame.html", NavigationType::Other));
    // Only the clicked refusal adds the intent line; the script and frame refusals log just the
    // navigation line.
    EXPECT_EQ(errorLines(),
              (std::vector<std::string>{rejected("navigation", server + "/refused/page.html"),
                                        rejected("intent", server + "/refused/page.html"),
                                        rejected("navigation", server + "/refused/script.html"),
                                        rejected("navigation", server + "/refused/frame.html")}));
}

// config.xml is read once, at start-up: a filter made on first use later gets the rules read
// then, whatever became of the file meanwhile (even a broken file raises nothing any more).
TEST_F(NavigationFilterTest, AFilterMadeLaterGetsTheRulesReadAtStartUp) {
    // Not marked for start-up: created on first use.
    start(R"(<feature name="IntentAndNavigationFilter">
  <param name="ios-package" value="BRVIntentAndNavigationFilter"/>
</feature>
<allow-intent href="tel:*"/>
)");
    // Rewrites config.xml after start-up with an element left unclosed.
    std::ofstream(bundle_.path() / "config.xml")
        << "<widget>\n  <allow-intent href=\"mailto:*\">\n</widget>\n";
    // The filter is not marked onload, so this call creates it now.
    ASSERT_NE(controller_->getCommandInstance("IntentAndNavigationFilter"), nullptr);
    // The filter still has the tel rule read at start-up, not the mailto rule from the rewritten
    // file.
    EXPECT_EQ(filter().allowIntents(), (std::vector<std::string>{"tel:*"}));
}

}  // namespace
}  // namespace brv
