#include <gtest/gtest.h>
#include <re2/re2.h>

#include <string>
#include <vector>

#include "BRVWhitelist.h"
#include "Platform/Log.h"

namespace brv {
namespace {

struct UrlCase {
    std::vector<std::string> entries;
    std::string url;
    bool allowed;
};

std::ostream& operator<<(std::ostream& out, const UrlCase& c) {
    out << "[";
    for (const auto& e : c.entries) out << e << " ";
    return out << "] " << c.url << (c.allowed ? " allowed" : " refused");
}

class WhitelistURLs : public ::testing::TestWithParam<UrlCase> {};

TEST_P(WhitelistURLs, DecidesAsTheRulesSay) {
    platform::LogCapture log;
    const auto& c = GetParam();
    BRVWhitelist whitelist(c.entries);
    EXPECT_EQ(whitelist.URLIsAllowed(c.url, false), c.allowed);
}

const std::vector<std::string> kSubdomains{"https://*.example.org/*"};
const std::vector<std::string> kNoScheme{"example.org"};
const std::vector<std::string> kPort{"http://example.org:8080/*"};
const std::vector<std::string> kFiles{"file:///*"};
const std::vector<std::string> kTel{"tel:*"};
const std::vector<std::string> kNothingAtStart{"://x"};
const std::vector<std::string> kApp{"http://example.org/app/*"};
const std::vector<std::string> kAnyScheme{"*://example.org/*"};
const std::vector<std::string> kStandIn{"brv-default-scheme://example.org/*"};

INSTANTIATE_TEST_SUITE_P(
    Cases, WhitelistURLs,
    ::testing::Values(
        // "*" alone allows everything, any scheme, even what is no URL.
        UrlCase{{"*"}, "tel:+15551234", true}, UrlCase{{"*"}, "mailto:a@example.org", true},
        UrlCase{{"*"}, "not a url", true},
        // The "*." host form: the name itself and any subdomain, letter case ignored.
        UrlCase{kSubdomains, "https://example.org", true},
        UrlCase{kSubdomains, "https://api.example.org/api/x", true},
        UrlCase{kSubdomains, "https://API.EXAMPLE.ORG/x", true},
        UrlCase{kSubdomains, "https://a.b.example.org/", true},
        UrlCase{kSubdomains, "http://api.example.org/", false},
        UrlCase{kSubdomains, "https://example.org.example.net/", false},
        UrlCase{kSubdomains, "https://badexample.org/", false},
        UrlCase{kSubdomains, "https://example.org@evil.example.net/", false},
        UrlCase{kSubdomains, "https://evil.example.net/example.org", false},
        // A browser reads "\" as "/": this URL goes to evil.example.net.
        UrlCase{kSubdomains, "https://evil.example.net\\@example.org/", false},
        UrlCase{kSubdomains, "https://user@api.example.org/", true},
        // No scheme: http and https only.
        UrlCase{kNoScheme, "http://example.org/any/path", true},
        UrlCase{kNoScheme, "https://example.org/", true},
        UrlCase{kNoScheme, "ftp://example.org/", false},
        UrlCase{kNoScheme, "http://example.org.evil.net/", false},
        // A port in the pattern needs the same explicit port.
        UrlCase{kPort, "http://example.org/", false},
        UrlCase{kPort, "http://example.org:8080/a", true},
        UrlCase{kPort, "http://example.org:8081/a", false},
        // Text after what the grammar reads is ignored: ":*" is no port, so any port passes.
        UrlCase{{"http://example.org:*/only"}, "http://example.org:9/elsewhere", true},
        // File URLs, with or without a host.
        UrlCase{kFiles, "file:///tmp/x.html", true}, UrlCase{kFiles, "file://server/share/x", true},
        UrlCase{kFiles, "http://example.org/", false},
        UrlCase{{"file://"}, "file:///any/where", true},
        // Other schemes must be named; mailto fails already at the scheme stage.
        UrlCase{kTel, "tel:+15551234", true}, UrlCase{kTel, "TEL:+15551234", true},
        UrlCase{kTel, "mailto:a@example.org", false},
        // An entry the grammar cannot read at all restricts nothing but the web schemes.
        UrlCase{kNothingAtStart, "http://anything.example/", true},
        UrlCase{kNothingAtStart, "https://any.where:9/x?y", true},
        UrlCase{kNothingAtStart, "ftp://x/", false}, UrlCase{kNothingAtStart, "tel:1", false},
        // Path wildcards: a final "/*" also matches the folder itself; case counts.
        UrlCase{kApp, "http://example.org/app", true},
        UrlCase{kApp, "http://example.org/app/", true},
        UrlCase{kApp, "http://example.org/app/index.html", true},
        UrlCase{kApp, "http://example.org/app/x/y?q=1#f", true},
        UrlCase{kApp, "http://example.org/application", false},
        UrlCase{kApp, "http://example.org/APP/x", false},
        // Dot segments are resolved as the browser resolves them.
        UrlCase{kApp, "http://example.org/app/../secret", false},
        UrlCase{kApp, "http://example.org/app/%2e%2e/secret", false},
        UrlCase{kApp, "http://example.org/app/./x", true},
        UrlCase{kApp, "http://example.org/app/%7Euser", true},
        UrlCase{{"http://example.org/a*z"}, "http://example.org/a/b/z", true},
        UrlCase{{"http://example.org/a*z"}, "http://example.org/az", true},
        UrlCase{{"http://example.org/a*z"}, "http://example.org/azb", false},
        // Pattern text is literal: no expression syntax gets through.
        UrlCase{{"http://example.org/a.c"}, "http://example.org/abc", false},
        UrlCase{{"http://example.org/a.c"}, "http://example.org/a.c", true},
        UrlCase{{"http://example.org/(x|y)+"}, "http://example.org/x", false},
        UrlCase{{"http://example.org/(x|y)+"}, "http://example.org/(x|y)+", true},
        UrlCase{{"http://ex.mple.org"}, "http://example.org/", false},
        UrlCase{{"http://a+.org"}, "http://aaa.org/", false},
        UrlCase{{"http://a+.org"}, "http://a+.org/", true},
        // A "*" scheme opens the scheme stage to every scheme.
        UrlCase{kAnyScheme, "gopher://example.org/x", true},
        UrlCase{kAnyScheme, "gopher://example.net/x", false},
        // The stand-in scheme covers http, https, ftp and ftps (any port) and nothing else.
        UrlCase{kStandIn, "https://example.org/x", true},
        UrlCase{kStandIn, "ftps://example.org:2121/x", true},
        UrlCase{kStandIn, "http://example.net/", false},
        UrlCase{kStandIn, "custom://example.org/", false},
        // An empty list and what is no URL allow nothing.
        UrlCase{{}, "https://example.org/", false}, UrlCase{kNoScheme, "not a url", false},
        UrlCase{kNoScheme, "", false}));

TEST(Whitelist, StarAloneMeansUnlimitedAndEndsTheList) {
    platform::LogCapture log;
    BRVWhitelist whitelist({"example.org", "*", "*", "tel:*"});
    EXPECT_FALSE(whitelist.whitelist());
    EXPECT_FALSE(whitelist.permittedSchemes());
    EXPECT_EQ(log.lines(), std::vector<std::string>{"Unlimited access to network resources"});
    EXPECT_TRUE(whitelist.URLIsAllowed("sms:123"));
}

// The grammar's parts, seen through the patterns it builds.
TEST(Whitelist, EntriesBecomePatterns) {
    auto regex = [](const re2::RE2* re) { return re ? re->pattern() : std::string("none"); };

    BRVWhitelist noScheme({"example.org"});
    ASSERT_EQ(noScheme.whitelist()->size(), 2u);
    EXPECT_EQ(regex((*noScheme.whitelist())[0].scheme()), "http$");
    EXPECT_EQ(regex((*noScheme.whitelist())[1].scheme()), "https$");
    EXPECT_EQ(regex((*noScheme.whitelist())[1].host()), "example\\.org$");
    EXPECT_TRUE(noScheme.permittedSchemes()->empty());

    BRVWhitelist unreadable({"://x"});
    ASSERT_EQ(unreadable.whitelist()->size(), 2u);
    for (const auto& p : *unreadable.whitelist()) {
        EXPECT_EQ(regex(p.host()), "none");
        EXPECT_EQ(regex(p.path()), "none");
        EXPECT_FALSE(p.port());
    }

    BRVWhitelist full({"HTTP://*.Example.org:8080/app/*", "file://", "Tel:*", "content:"});
    const auto& patterns = *full.whitelist();
    ASSERT_EQ(patterns.size(), 4u);
    EXPECT_EQ(regex(patterns[0].host()), "([a-z0-9.-]*\\.)?example\\.org$");
    EXPECT_EQ(patterns[0].port(), 8080);
    EXPECT_EQ(regex(patterns[0].path()), "\\/app(\\/.*)?$");
    EXPECT_EQ(regex(patterns[1].host()), "none");  // file and content without a host: any host
    EXPECT_EQ(regex(patterns[3].host()), "none");
    EXPECT_EQ(*full.permittedSchemes(), (std::set<std::string>{"content", "file", "http", "tel"}));
}

TEST(Whitelist, RegexFromPatternEscapesAllButWildcards) {
    struct Case {
        std::string pattern;
        bool wildcards;
        std::string regex;
    } cases[] = {
        {"/app/*", true, "\\/app(\\/.*)?$"},
        {"/*", true, "(\\/.*)?$"},
        {"/a*b", true, "\\/a.*b$"},
        {"/a*b", false, "\\/a\\*b$"},
        {"a.b", false, "a\\.b$"},
        {"(x|y)+$[", true, "\\(x\\|y\\)\\+\\$\\[$"},
        {"\\*", true, "\\\\.*$"},  // an escaped backslash, then the wildcard
    };
    for (const auto& c : cases) {
        EXPECT_EQ(BRVWhitelistPattern::regexFromPattern(c.pattern, c.wildcards), c.regex)
            << c.pattern;
    }
}

TEST(Whitelist, PatternsBuiltDirectly) {
    BRVWhitelistPattern anything(std::nullopt, "*", "*", "/*");
    EXPECT_TRUE(anything.matches("custom:whatever"));
    BRVWhitelistPattern hostOnly(std::nullopt, "example.org", std::nullopt, std::nullopt);
    EXPECT_FALSE(hostOnly.matches("tel:+1"));  // a host restriction needs a host
    EXPECT_TRUE(hostOnly.matches("whatever://EXAMPLE.org/"));
    BRVWhitelistPattern port("http", std::nullopt, "81", std::nullopt);
    EXPECT_TRUE(port.matches("http://x:81/"));
    EXPECT_FALSE(port.matches("http://x/"));
}

TEST(Whitelist, RejectionsAreLoggedOnlyWhenAsked) {
    platform::LogCapture log;
    BRVWhitelist whitelist({"https://example.org/*", "tel:*"});
    EXPECT_FALSE(whitelist.URLIsAllowed("https://example.net/", false));
    EXPECT_TRUE(log.lines().empty());
    EXPECT_FALSE(whitelist.URLIsAllowed("https://example.net/"));  // refused at the pattern stage
    EXPECT_FALSE(whitelist.URLIsAllowed("mailto:a@example.org"));  // refused at the scheme stage
    EXPECT_TRUE(whitelist.URLIsAllowed("https://example.org/x"));
    EXPECT_EQ(log.lines(),
              (std::vector<std::string>{"ERROR whitelist rejection: url='https://example.net/'",
                                        "ERROR whitelist rejection: url='mailto:a@example.org'"}));
    whitelist.setWhitelistRejectionFormatString("no: %@ (%d)");
    EXPECT_EQ(whitelist.errorStringForURL("tel:1"), "no: tel:1 (%d)");
}

TEST(Whitelist, SchemeStage) {
    BRVWhitelist whitelist({"tel:*", "example.org"});
    for (const char* scheme : {"http", "https", "ftp", "ftps", "tel"}) {
        EXPECT_TRUE(whitelist.schemeIsAllowed(scheme)) << scheme;
    }
    EXPECT_FALSE(whitelist.schemeIsAllowed("mailto"));
    EXPECT_TRUE(BRVWhitelist({"*:foo"}).schemeIsAllowed("mailto"));
}

TEST(Whitelist, IPv4Addresses) {
    struct Case {
        const char* text;
        bool ipv4;
    } cases[] = {{"192.168.0.1", true},       {"10.*.*.*", true},
                 {"255.255.255.255", true},   {"01.2.3.4", true},
                 {"256.1.1.1", false},        {"1.2.3", false},
                 {"1.2.3.4.5", false},        {"1..2.3", false},
                 {"a.b.c.d", false},          {"", false},
                 {"1.2.3.-1", false},         {"1.2.3.4.", false},
                 {"99999999999.1.1.1", false}};
    for (const auto& c : cases) EXPECT_EQ(BRVWhitelist::isIPv4Address(c.text), c.ipv4) << c.text;
}

// A page controls the URLs: a megabyte of them against many patterns, among them ones that send
// backtracking matchers into exponential time, must come back (the suite's timeout is the bound).
TEST(Whitelist, HugeURLsAgainstManyPatterns) {
    std::vector<std::string> entries;
    for (int i = 0; i < 200; ++i) {
        entries.push_back("https://*.host" + std::to_string(i) + ".example.org/a*a*a*a*a*a*a*a*b");
        entries.push_back("http://host" + std::to_string(i) + ".example.org/app/*");
    }
    entries.push_back("https://example.org/a*a*a*a*a*a*a*a*a*a*b");
    BRVWhitelist whitelist(entries);

    const std::string as(1 << 20, 'a');
    EXPECT_FALSE(whitelist.URLIsAllowed("https://example.org/" + as, false));
    EXPECT_TRUE(whitelist.URLIsAllowed("https://example.org/" + as + "b", false));
    EXPECT_TRUE(whitelist.URLIsAllowed("https://x.host7.example.org/" + as + "b?" + as, false));
    EXPECT_FALSE(whitelist.URLIsAllowed("https://" + as + ".example.net/", false));
    EXPECT_TRUE(whitelist.URLIsAllowed("https://" + as + ".host3.example.org/aaaaaaaab", false));
    // A megabyte of characters a browser leaves as they are but the strict URL form forbids.
    EXPECT_TRUE(
        whitelist.URLIsAllowed("http://host1.example.org/app/" + std::string(1 << 20, '|'), false));
    EXPECT_FALSE(whitelist.URLIsAllowed(std::string(1 << 20, ':'), false));
}

}  // namespace
}  // namespace brv
