/*
 * Tests the in-app browser plugin, first its option parsing, colour parsing and window layout as
 * standalone functions, then whole command flows on a started host. InAppBrowserTest starts the
 * host with the navigation filter and its allow-intent rules, finishes the start page load, and
 * wires a BRVInAppBrowser to a ResultRecorder as its command delegate. run() dispatches a command
 * through the plugin's action table by method name. Results come back as recorder lines of
 * callback id, status, message and an optional keep flag. Presentation changes reach the window
 * only after settle() drains the main queue.
 */
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include <algorithm>

#include "BRVInAppBrowser.h"
#include "BRVInAppBrowserOptions.h"
#include "BRVIntentAndNavigationFilter.h"
#include "HostFixture.h"
#include "Platform/MainQueue.h"
#include "ResultRecorder.h"

namespace brv {
namespace {
using platform::MainQueue;
using platform::NavigationType;

// Arguments are positional, so for open the array is url, target and options.
BRVCommandPtr command(std::optional<std::string> callbackId, const std::string& action,
                      boost::json::array arguments) {
    return std::make_shared<BRVInvokedUrlCommand>(std::move(arguments), std::move(callbackId),
                                                  "InAppBrowser", action);
}

TEST(InAppBrowserOptions, ParsesItemsAsThePageWritesThem) {
    using O = BRVInAppBrowserOptions;
    struct Case {
        const char* text;
        std::function<bool(const O&)> holds;
    };
    const O defaults;
    // Keys match regardless of case. yes or true in any case, or any nonzero number, turn an
    // option on; no, false, 0 and 0.0 turn it off, and hidden=maybe leaves hidden off. Text
    // options keep their value exactly, case and digits included. A second '=', a missing '=',
    // unknown keys and empty items leave location and toolbar on, and a repeated key takes its
    // last value.
    const Case cases[] = {
        {"",
         [](const O& o) {
             // The defaults: location bar and toolbar shown, toolbar at the bottom, no close
             // caption, translucent toolbar, not hidden, and keyboard display requiring user
             // action.
             return o.location && o.toolbar && o.toolbarposition == "bottom" &&
                    !o.closebuttoncaption && o.toolbartranslucent && !o.hidden &&
                    o.keyboarddisplayrequiresuseraction;
         }},
        {"Location=NO", [](const O& o) { return !o.location; }},
        {"location=no, toolbar=no", [](const O& o) { return !o.location && o.toolbar; }},
        {"toolbar=0", [](const O& o) { return !o.toolbar; }},
        {"toolbar=2", [](const O& o) { return o.toolbar; }},
        {"toolbar=-0.5", [](const O& o) { return o.toolbar; }},
        {"toolbar=0.0", [](const O& o) { return !o.toolbar; }},
        {"toolbar=true", [](const O& o) { return o.toolbar; }},
        {"toolbar=false", [](const O& o) { return !o.toolbar; }},
        {"toolbar=  +007", [](const O& o) { return o.toolbar; }},
        {"hidden=Yes", [](const O& o) { return o.hidden; }},
        {"hidden=tRUE", [](const O& o) { return o.hidden; }},
        {"hidden=maybe", [](const O& o) { return !o.hidden; }},
        {"closebuttoncaption=Close", [](const O& o) { return o.closebuttoncaption == "Close"; }},
        {"closebuttoncaption=5", [](const O& o) { return o.closebuttoncaption == "5"; }},
        {"toolbarposition=TOP", [](const O& o) { return o.toolbarposition == "TOP"; }},
        {"presentationstyle=FormSheet",
         [](const O& o) { return o.presentationstyle == "FormSheet"; }},
        {"closebuttoncolor=", [](const O& o) { return o.closebuttoncolor == ""; }},
        {"location=no=yes", [](const O& o) { return o.location; }},
        {"location", [](const O& o) { return o.location; }},
        {"nosuchoption=no,,=no", [](const O& o) { return o.location && o.toolbar; }},
        {"location=no,location=yes", [](const O& o) { return o.location; }},
        {"toolbarcolor=#ff0000,toolbartranslucent=no",
         [](const O& o) { return o.toolbarcolor == "#ff0000" && !o.toolbartranslucent; }},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(c.holds(O::parseOptions(c.text))) << c.text;
    }
    // Numbers of any length are read without exceptions; beyond a double they are still not 0.
    const std::string nines(400, '9');
    const std::string zeros = "0." + std::string(400, '0');
    EXPECT_TRUE(O::parseOptions("hidden=" + nines).hidden);
    EXPECT_TRUE(O::parseOptions("hidden=-" + nines + ".5").hidden);
    EXPECT_TRUE(O::parseOptions("hidden=" + zeros + "1").hidden);
    EXPECT_FALSE(O::parseOptions("location=" + zeros).location);
    EXPECT_EQ(O::parseOptions("closebuttoncaption=" + nines).closebuttoncaption, nines);
}

TEST(InAppBrowserWindow, ColourTextsAndLayoutFigures) {
    using C = BRVInAppBrowserViewController;
    // 'x3c88e6zz' gives the same colour as '#3C88E6'. '#' and the empty string give nullopt so the
    // default applies, while '#zz' still yields opaque black.
    EXPECT_EQ(C::colorFromHexString("#3C88E6"), platform::kBrowserDefaultCloseTint);
    EXPECT_EQ(C::colorFromHexString("x3c88e6zz"), platform::kBrowserDefaultCloseTint);
    EXPECT_EQ(C::colorFromHexString("#"), std::nullopt);  // no digits: the default applies
    EXPECT_EQ(C::colorFromHexString(""), std::nullopt);
    EXPECT_EQ(C::colorFromHexString("#zz"), (platform::Color{0, 0, 0, 1}));

    // The window is 400 by 300; the toolbar is 44 high, and the location label is 21 high, inset 5
    // on the left with width 395. With both shown, the web view gets 300 - 44 - 21 = 235, the
    // label sits at y 235 and the bar at y 256. Hiding the toolbar gives 279 and moves the label
    // to 279. With the toolbar on top, the web view starts at y 44.
    platform::memory::MemoryBrowserWindow window({400, 300}, nullptr);
    struct Case {
        bool location, toolbar, top;
        platform::Rect web, label, bar;
    };
    const Case cases[] = {
        {true, true, false, {0, 0, 400, 235}, {5, 235, 395, 21}, {0, 256, 400, 44}},
        {false, true, false, {0, 0, 400, 256}, {5, 235, 395, 21}, {0, 256, 400, 44}},
        {true, false, false, {0, 0, 400, 279}, {5, 279, 395, 21}, {0, 256, 400, 44}},
        {false, false, false, {0, 0, 400, 300}, {5, 279, 395, 21}, {0, 256, 400, 44}},
        {true, true, true, {0, 44, 400, 235}, {5, 279, 395, 21}, {0, 0, 400, 44}},
    };
    for (const auto& c : cases) {
        window.setLocationBarVisible(c.location);
        window.setToolbarVisible(c.toolbar, c.top);
        EXPECT_EQ(window.webViewFrame(), c.web) << c.location << c.toolbar << c.top;
        if (c.location) {
            EXPECT_EQ(window.locationBarFrame(), c.label);
        }
        if (c.toolbar) {
            EXPECT_EQ(window.toolbarFrame(), c.bar);
        }
    }
}

// The navigation filter is a startup plugin. Its allow-intent rules admit any https URL and the
// store scheme, and they decide what _system opens and which store links leave the window.
const std::string kFeatures = R"(
<feature name="IntentAndNavigationFilter">
  <param name="ios-package" value="BRVIntentAndNavigationFilter"/>
  <param name="onload" value="true"/>
</feature>
<allow-intent href="https://*/*"/>
<allow-intent href="itms-apps:*"/>
)";

class InAppBrowserTest : public test::HostTest {
protected:
    InAppBrowserTest() {
        // Registered before start, so the filter named in kFeatures can be created during startup.
        BRVIntentAndNavigationFilter::registerClass();
        start(kFeatures);
        // The start page ends its load, which frees the user-agent lock for the window.
        webView().navigate(www("index.html"));
        webView().finishLoad();
        // The plugin is built on the controller's engine and receives the recorder and the
        // controller before pluginInitialize runs.
        plugin_ = std::make_shared<BRVInAppBrowser>(controller_->webViewEngine());
        plugin_->setCommandDelegate(results_);
        plugin_->setViewController(controller_);
        plugin_->pluginInitialize();
    }
    // The plugin is released before the base fixture resets the controller that the plugin was
    // given.
    ~InAppBrowserTest() override { plugin_.reset(); }

    void run(const BRVCommandPtr& c) {
        // Actions are looked up by the command's method name; the assertion ends run() early if
        // that name is not registered.
        const auto* action = plugin_->actions().find(c->methodName());
        ASSERT_NE(action, nullptr) << c->methodName();
        (*action)(*plugin_, c);
    }
    // Opens url in the window with the options, as callback id.
    void open(const std::string& id, const std::string& url, const std::string& options = "") {
        run(command(id, "open", {url, "_blank", options}));
    }
    platform::memory::MemoryBrowserWindow* window() {
        const auto& all = platform_->browserWindows();
        // Returns the newest browser window, or null once none are left.
        return all.empty() ? nullptr : all.back();
    }
    platform::memory::ScriptedWebView& page() { return window()->webView(); }
    void settle() { MainQueue::runUntilIdle(); }
    // Counts whole log lines equal to line, so a repeated warning can be told apart from a single
    // one.
    std::size_t count(const std::string& line) const {
        auto lines = log_.lines();
        return static_cast<std::size_t>(std::count(lines.begin(), lines.end(), line));
    }

    std::shared_ptr<test::ResultRecorder> results_ = std::make_shared<test::ResultRecorder>();
    std::shared_ptr<BRVInAppBrowser> plugin_;
};

TEST_F(InAppBrowserTest, OpensReportsLoadsAndClosesWithOneExit) {
    open("InAppBrowser1", "second.html");
    settle();
    ASSERT_NE(window(), nullptr);
    EXPECT_TRUE(window()->presented());
    // Relative to the application's page.
    ASSERT_EQ(page().loadedRequests().size(), 1u);
    const std::string url = www("second.html");
    EXPECT_EQ(page().loadedRequests()[0].url, url);
    // The window uses the agent probed from the host page.
    EXPECT_EQ(page().customUserAgent(), "FakeAgent/1.0");

    // A top-level navigation marks the window as loading; finishing it puts the URL into the
    // address field.
    ASSERT_TRUE(page().navigate(url));
    EXPECT_TRUE(window()->loading());
    page().finishLoad();
    EXPECT_EQ(window()->address(), url);
    EXPECT_FALSE(window()->loading());
    // A frame of the page (not top-level) reports nothing.
    EXPECT_TRUE(page().navigateFrame("about:blank"));
    // The failure turns the address field into Load Error and is logged with its code and message.
    page().failLoad(-1003, "no such host");
    EXPECT_EQ(window()->address(), "Load Error");

    // Results in order: the open's own acknowledgement with null, then loadstart, loadstop, and
    // loaderror with status 9. Each of them keeps the callback.
    EXPECT_EQ(results_->take(),
              (std::vector<std::string>{
                  "InAppBrowser1 1 null keep",
                  "InAppBrowser1 1 {\"type\":\"loadstart\",\"url\":\"" + url + "\"} keep",
                  "InAppBrowser1 1 {\"type\":\"loadstop\",\"url\":\"" + url + "\"} keep",
                  "InAppBrowser1 9 {\"type\":\"loaderror\",\"url\":\"" + url +
                      "\",\"code\":-1003,\"message\":\"no such host\"} keep",
              }));
    EXPECT_TRUE(log_.contains("webView:didFailLoadWithError - -1003: no such host"));

    // The first close ends the window, and one exit is sent, without keep. Of the later attempts
    // (pressing close, a second close and onReset), two log that the window was already closed.
    run(command("InAppBrowser2", "close", {}));
    // The window may already be gone after close, so it is pressed only if one still exists.
    window() ? window()->pressClose() : void();
    run(command("InAppBrowser3", "close", {}));
    plugin_->onReset();
    settle();
    EXPECT_EQ(results_->take(), (std::vector<std::string>{"InAppBrowser1 1 {\"type\":\"exit\"}"}));
    EXPECT_EQ(window(), nullptr);
    EXPECT_EQ(count("IAB.close() called but it was already closed."), 2u);
}

TEST_F(InAppBrowserTest, ShowAndHideChangeStateAtOnceAndPresentLater) {
    // hidden=yes opens without presenting; the three results are the open acknowledgement,
    // loadstart and loadstop.
    open("InAppBrowser1", "https://example.org/", "hidden=yes");
    settle();
    EXPECT_FALSE(window()->presented());
    // A hidden window still loads and reports.
    page().navigate("https://example.org/");
    page().finishLoad();
    EXPECT_EQ(results_->take().size(), 3u);

    // The shown state flips as each command runs, so the second show already counts as a repeat
    // and logs once, while presentation waits for the queue.
    run(command(std::nullopt, "show", {}));
    run(command(std::nullopt, "show", {}));
    EXPECT_EQ(count("Tried to show IAB while already shown"), 1u);
    settle();
    EXPECT_TRUE(window()->presented());

    // In one batch: hide, then show. The window ends up shown.
    run(command(std::nullopt, "hide", {}));
    run(command(std::nullopt, "show", {}));
    settle();
    EXPECT_TRUE(window()->presented());
    // Hide followed by show adds no warning, since each one found the state the other had left.
    EXPECT_EQ(count("Tried to show IAB while already shown"), 1u);

    run(command(std::nullopt, "hide", {}));
    run(command(std::nullopt, "hide", {}));
    settle();
    EXPECT_FALSE(window()->presented());
    EXPECT_EQ(count("Tried to hide IAB while already hidden"), 1u);

    // After close, show and hide only log that the window is gone.
    run(command(std::nullopt, "close", {}));
    run(command(std::nullopt, "show", {}));
    run(command(std::nullopt, "hide", {}));
    settle();
    EXPECT_TRUE(log_.contains("Tried to show IAB after it was closed."));
    EXPECT_TRUE(log_.contains("Tried to hide IAB after it was closed."));
}

TEST_F(InAppBrowserTest, ASecondOpenReusesTheWindowAndTakesOverTheEvents) {
    // Each open parses its own options, so the second one brings the location bar back and hides
    // the toolbar.
    open("InAppBrowser1", "https://example.org/a", "location=no");
    settle();
    auto* first = window();
    open("InAppBrowser2", "https://example.org/b", "toolbar=no,closebuttoncolor=");
    settle();
    EXPECT_EQ(window(), first);
    EXPECT_EQ(platform_->browserWindows().size(), 1u);
    // Each open's own options: the location bar (on by default) comes back, the toolbar goes.
    EXPECT_TRUE(window()->locationBarVisible());
    EXPECT_FALSE(window()->toolbarVisible());
    // An empty colour counts as given but gives the default tint.
    EXPECT_EQ(window()->closeTint(), platform::kBrowserDefaultCloseTint);
    page().navigate("https://example.org/b");
    page().finishLoad();
    auto lines = results_->take();
    ASSERT_EQ(lines.size(), 4u);
    // Of the four lines, the last two are the load events, and they carry the second open's id,
    // which now receives the window's events.
    EXPECT_EQ(lines[2].rfind("InAppBrowser2 1 {\"type\":\"loadstart\"", 0), 0u) << lines[2];
    EXPECT_EQ(lines[3].rfind("InAppBrowser2 1 {\"type\":\"loadstop\"", 0), 0u) << lines[3];
    run(command(std::nullopt, "close", {}));
    // Closing sends exit only to the second id.
    EXPECT_EQ(results_->take(), (std::vector<std::string>{"InAppBrowser2 1 {\"type\":\"exit\"}"}));
}

TEST_F(InAppBrowserTest, TargetsSelfSystemAndErrors) {
    // With no arguments the command gets an error result. A lone URL targets _self and loads in
    // the host web view. _system hands allowed URLs to the desktop, while mailto has no
    // allow-intent and is only logged, though it still answers 1 null. A store link given with
    // _blank also goes to the desktop, and no window is created by any of these.
    run(command("InAppBrowser1", "open", {}));
    run(command("InAppBrowser2", "open", {"second.html"}));  // "_self" by default
    run(command("InAppBrowser3", "open", {"https://example.org/x", "_system"}));
    run(command("InAppBrowser4", "open", {"mailto:a@example.org", "_system"}));
    run(command("InAppBrowser5", "open", {"https://itunes.apple.com/app/1", "_blank"}));
    EXPECT_EQ(results_->take(), (std::vector<std::string>{
                                    "InAppBrowser1 9 \"incorrect number of arguments\" keep",
                                    "InAppBrowser2 1 null keep",
                                    "InAppBrowser3 1 null keep",
                                    "InAppBrowser4 1 null keep",
                                    "InAppBrowser5 1 null keep",
                                }));
    EXPECT_EQ(webView().loadedRequests().back().url, www("second.html"));
    EXPECT_EQ(
        platform_->openedExternalURLs(),
        (std::vector<std::string>{"https://example.org/x", "https://itunes.apple.com/app/1"}));
    EXPECT_TRUE(
        log_.contains("ERROR External navigation rejected - <allow-intent> not set for "
                      "url='mailto:a@example.org'"));
    EXPECT_TRUE(platform_->browserWindows().empty());
}

TEST_F(InAppBrowserTest, InjectionWrappersAreFilledAsTextNeverAsFormats) {
    // The bridge iframe set-up script runs before every injection into the window.
    const std::string setUp =
        "(function(d){_brvIframeBridge=d.getElementById('_brvIframeBridge');if(!_brvIframeBridge) "
        "{var e = _brvIframeBridge = d.createElement('iframe');e.id='_brvIframeBridge'; "
        "e.style.display='none';d.body.appendChild(e);}})(document)";
    // With no window open yet, the injection is dropped and adds no scripts.
    run(command("InAppBrowser1", "injectScriptCode", {"1+1"}));  // no window: nothing
    open("InAppBrowser1", "https://example.org/");
    struct Case {
        std::optional<std::string> id;
        const char* action;
        std::string source;
        std::string script;
    };
    // With an id of the InAppBrowser<digits> form, script code is wrapped so that its eval result,
    // JSON-encoded, goes out through the bridge iframe's qix-iab URL, and style or file injections
    // signal through onload. With no id, or one not of that form, the source or tag runs without
    // any answer. Sources are inserted into string literals with quotes escaped, and %@ and %%
    // stay literal.
    const Case cases[] = {
        {"InAppBrowser7", "injectScriptCode", "1+1",
         "_brvIframeBridge.src='qix-iab://InAppBrowser7/'+encodeURIComponent(JSON.stringify("
         "[eval(\"1+1\")]));"},
        {std::nullopt, "injectScriptCode", "'%@' + \"%%@\"", "'%@' + \"%%@\""},
        {"INVALID", "injectScriptCode", "2", "2"},
        // An identifier that is not of the answer channel's form runs without an answer.
        {"InAppBrowser1'%@", "injectStyleCode", "p{}",
         "(function(d) { var c = d.createElement('style'); c.innerHTML = \"p{}\"; "
         "d.body.appendChild(c); })(document)"},
        {"InAppBrowser8", "injectScriptFile", "a.js?%@\"",
         "(function(d) { var c = d.createElement('script'); c.src = \"a.js?%@\\\"\"; c.onload = "
         "function() { _brvIframeBridge.src='qix-iab://InAppBrowser8'; }; d.body.appendChild(c); "
         "})(document)"},
        {std::nullopt, "injectScriptFile", "a.js",
         "(function(d) { var c = d.createElement('script'); c.src = \"a.js\"; "
         "d.body.appendChild(c); })(document)"},
        {"InAppBrowser9", "injectStyleCode", "p{color:red}",
         "(function(d) { var c = d.createElement('style'); c.innerHTML = \"p{color:red}\"; "
         "c.onload = function() { _brvIframeBridge.src='qix-iab://InAppBrowser9'; }; "
         "d.body.appendChild(c); })(document)"},
        {"InAppBrowser10", "injectStyleFile", "s.css",
         "(function(d) { var c = d.createElement('link'); c.rel='stylesheet'; c.type='text/css'; "
         "c.href = \"s.css\"; c.onload = function() { "
         "_brvIframeBridge.src='qix-iab://InAppBrowser10'; }; d.body.appendChild(c); })(document)"},
        {std::nullopt, "injectStyleFile", "s.css",
         "(function(d) { var c = d.createElement('link'); c.rel='stylesheet', c.type='text/css'; "
         "c.href = \"s.css\"; d.body.appendChild(c); })(document)"},
    };
    for (const auto& c : cases) {
        const auto before = page().evaluatedScripts().size();
        run(command(c.id, c.action, {c.source}));
        const auto& scripts = page().evaluatedScripts();
        // Each injection evaluates exactly two scripts: the set-up, then the wrapped or raw
        // source.
        ASSERT_EQ(scripts.size(), before + 2) << c.action;
        EXPECT_EQ(scripts[before], setUp);
        EXPECT_EQ(scripts[before + 1], c.script) << c.action << " " << c.id.value_or("none");
    }
}

TEST_F(InAppBrowserTest, AnswersComeOnlyForPendingInjectionsEachOnce) {
    // The page is navigated without finishing, and earlier results are discarded before the
    // injections register their ids as pending.
    open("InAppBrowser1", "https://example.org/");
    page().navigate("https://example.org/");
    results_->take();
    run(command("InAppBrowser5", "injectScriptCode", {"1+1"}));
    run(command("InAppBrowser6", "injectStyleCode", {"p{}"}));
    run(command("InAppBrowser7", "injectScriptCode", {"x"}));

    struct Case {
        std::string url;
        bool allowed;
    };
    // A frame navigation to qix-iab with an id of valid form is blocked. It records an answer only
    // if that id is pending, and the first answer consumes the id. A missing path counts as an
    // empty array, and a non-array payload gives status 8 with null. Eleven digits or another
    // prefix do not form an id, so those navigations proceed.
    const Case cases[] = {
        {"qix-iab://InAppBrowser4/%5B1%5D", false},           // valid form, nothing pending: forged
        {"qix-iab://InAppBrowser5/%5B2%5D", false},           // answered
        {"qix-iab://InAppBrowser5/%5B3%5D", false},           // a second time: ignored
        {"qix-iab://InAppBrowser6", false},                   // no path: empty array
        {"qix-iab://InAppBrowser7/%7B%7D", false},            // not an array
        {"qix-iab://InAppBrowser12345678901/%5B1%5D", true},  // 11 digits: no identifier
        {"qix-iab://Other1/%5B1%5D", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(page().navigateFrame(c.url), c.allowed) << c.url;
    }
    // The answers carry no keep flag, so each injection's callback ends with its answer.
    EXPECT_EQ(results_->take(), (std::vector<std::string>{
                                    "InAppBrowser5 1 [2]",
                                    "InAppBrowser6 1 []",
                                    "InAppBrowser7 8 null",
                                }));
    // A store link inside the window goes to the desktop; the window stays on its page.
    EXPECT_FALSE(
        page().navigate("itms-apps://itunes.apple.com/app/1", NavigationType::LinkClicked));
    EXPECT_EQ(platform_->openedExternalURLs().back(), "itms-apps://itunes.apple.com/app/1");
    EXPECT_EQ(page().request().url, "https://example.org/");
}

// A document that is not an HTML page.
class DocumentPage : public platform::memory::FakePage {
public:
    // Reports a missing body, so the window treats the load as a non-HTML document.
    std::string evaluate(const std::string& script) override {
        return script == "document.body==null" ? "true" : "";
    }
};

TEST_F(InAppBrowserTest, ANonHtmlDocumentPutsThePreviousUserAgentBack) {
    // Opening sets the shared UserAgent default to the window's agent.
    open("InAppBrowser1", "https://example.org/doc.pdf");
    EXPECT_EQ(platform_->defaults().stringForKey("UserAgent"), "FakeAgent/1.0");
    page().setPage(std::make_shared<DocumentPage>());
    page().navigate("https://example.org/doc.pdf");
    // Finishing a load whose body is missing restores the earlier default.
    page().finishLoad();
    EXPECT_EQ(platform_->defaults().stringForKey("UserAgent"), "AppAgent/1.0");
    // The window's own pages keep its agent.
    EXPECT_EQ(page().customUserAgent(), "FakeAgent/1.0");
}

TEST_F(InAppBrowserTest, OptionsReachTheWindowAndTheCookieStore) {
    // The window's agent is taken from the command delegate's preferences rather than from the
    // host config.
    results_->preferences.setBrivaneSetting("Custom/2", "OverrideUserAgent");
    results_->preferences.setBrivaneSetting(" extra", "AppendUserAgent");
    // clearcache and clearsessioncache each purge the cookie store once, as the two counters show.
    // disallowoverscroll turns bouncing off, and enableviewportscale turns fit-to-page scaling on.
    open("InAppBrowser1", "https://example.org/",
         "toolbarposition=top,closebuttoncaption=Close,closebuttoncolor=#ff0000,"
         "toolbarcolor=#00ff00,toolbartranslucent=no,clearcache=yes,clearsessioncache=yes,"
         "disallowoverscroll=yes,enableviewportscale=yes,hidenavigationbuttons=yes");
    settle();
    EXPECT_EQ(page().customUserAgent(), "Custom/2 extra");
    EXPECT_TRUE(window()->toolbarAtTop());
    EXPECT_EQ(window()->closeCaption(), "Close");
    EXPECT_EQ(window()->closeTint(), (platform::Color{1, 0, 0, 1}));
    EXPECT_EQ(window()->toolbarTint(), (platform::Color{0, 1, 0, 1}));
    EXPECT_FALSE(window()->toolbarTranslucent());
    EXPECT_FALSE(window()->navigationButtonsVisible());
    EXPECT_FALSE(page().settings().bounces);
    EXPECT_TRUE(page().settings().scalesPageToFit);
    EXPECT_EQ(platform_->cookiePurges(), 1);
    EXPECT_EQ(platform_->sessionCookiePurges(), 1);
}

}  // namespace
}  // namespace brv
