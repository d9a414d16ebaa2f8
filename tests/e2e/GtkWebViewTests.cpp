// The web view on WebKitGTK: evaluation, the hold and replay around it, policy, load events and
// failures, the user agent.
#include <fmt/format.h>
#include <glib.h>

#include <set>

#include "GtkTestSupport.h"
#include "Platform/MainQueue.h"
#include "Platform/gtk/EventGate.h"

namespace brv::test {
namespace {
using namespace platform;
using gtk::GtkWebView;

class WebViewTest : public GtkTest {
protected:
    void SetUp() override {
        GtkTest::SetUp();
        bundle_.write("www/index.html",
                      "<html><head><title>Index</title></head><body>"
                      "<a id='link' href='next.html'>next</a>"
                      "<a id='blank' href='next.html#blank' target='_blank'>new window</a>"
                      "<form id='form' action='next.html'><input name='q' value='1'></form>"
                      "<script>window.marker = 'index';</script></body></html>");
        bundle_.write("www/next.html",
                      "<html><body><script>window.marker = 'next';</script></body></html>");
        showWebView();
        ASSERT_TRUE(loadPage("index.html"));
        ASSERT_EQ(delegate_.finishes, 1);
        delegate_.clear();
    }
    std::string eval(const std::string& script) {
        return webView_->stringByEvaluatingJavaScriptFromString(script);
    }
};

TEST_F(WebViewTest, EvaluationGivesTheValueAsText) {
    struct Case {
        const char* script;
        const char* text;
    };
    const Case cases[] = {
        {"1 + 1", "2"},
        {"1.5", "1.5"},
        {"2 ** 53", "9007199254740992"},
        {"-0.25", "-0.25"},
        {"'abc'", "abc"},
        {"''", ""},
        {"'multi\\nline'", "multi\nline"},
        {"true", "true"},
        {"1 > 2", "false"},
        {"undefined", ""},
        {"null", ""},
        {"({a: 1})", ""},
        {"throw new Error('boom')", ""},
        {"syntax error here", ""},
        {"var x = 3; x * 2", "6"},
        {"document.title", "Index"},
        {"JSON.stringify([1, 'a'])", "[1,\"a\"]"},
    };
    for (const auto& c : cases) EXPECT_EQ(eval(c.script), c.text) << c.script;
    EXPECT_EQ(GtkWebView::evaluationDepth(), 0);
}

// Nothing of the host runs inside an evaluation: a queued job, a due timer and the web view's own
// callbacks wait, then run in the order they arrived, the job first as it was queued first.
TEST_F(WebViewTest, EvaluationHoldsJobsTimersAndCallbacksThenReplaysInOrder) {
    MainQueue::async([&] { delegate_.events.emplace_back("job"); });
    platform().clock().after(0ms, [&] { delegate_.events.emplace_back("timer"); });
    webView_->loadRequest(URLRequest{pageURL("next.html")});
    // Long enough for WebKit to ask about the navigation meanwhile.
    EXPECT_EQ(eval("var t = Date.now(); while (Date.now() - t < 300) {} 'done'"), "done");
    EXPECT_TRUE(delegate_.events.empty()) << delegate_.events.front();
    ASSERT_TRUE(runUntil([&] { return delegate_.ended(); }));
    ASSERT_GE(delegate_.events.size(), 5u);
    EXPECT_EQ(delegate_.events[0], "job");
    const std::vector<std::string> web(delegate_.events.begin() + 1, delegate_.events.end());
    auto at = [&](const std::string& e) {
        return std::find(web.begin(), web.end(), e) - web.begin();
    };
    EXPECT_EQ(web.back(), "finish");
    EXPECT_LT(at("should " + pageURL("next.html") + " 5"), at("start"));
    EXPECT_LT(at("start"), at("finish"));
    EXPECT_NE(at("timer"), static_cast<long>(web.size()));
    EXPECT_EQ(eval("window.marker"), "next");
    EXPECT_EQ(gtk::EventGate::waiting(), 0u);
}

// Callbacks run outside any wait, so they may evaluate (as the host's page-load tracking does);
// what arrives meanwhile waits for them and keeps its order.
TEST_F(WebViewTest, CallbacksMayEvaluateScripts) {
    std::vector<std::string> seen;
    delegate_.onEvent = [&](const std::string& event) {
        seen.push_back(event.substr(0, 6) + ": " +
                       eval("var t = Date.now(); while (Date.now() - t < 50) {} window.marker"));
        EXPECT_EQ(GtkWebView::evaluationDepth(), 0);
    };
    eval("location.href = 'next.html'");
    ASSERT_TRUE(runUntil([&] { return delegate_.ended(); }));
    EXPECT_EQ(seen, (std::vector<std::string>{"should: index", "start: index", "finish: next"}));
    EXPECT_FALSE(log_.contains("GtkWebView: nested script evaluation (depth 2)"));
}

TEST_F(WebViewTest, EvaluationWithoutAnswerIsBoundedAndLogged) {
    GtkWebView::setEvaluationBound(300ms);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(eval("var t = Date.now(); while (Date.now() - t < 1500) {} 'late'"), "");
    GtkWebView::setEvaluationBound(GtkWebView::kDefaultEvaluationBound);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1200ms);
    EXPECT_TRUE(log_.contains(
        "GtkWebView: no answer to a script evaluation within 300 ms; returning empty text"));
    EXPECT_EQ(eval("1 + 2"), "3");  // the page answers again once it is free
}

// Only a source that bypasses the gate can evaluate during another evaluation's wait; both finish.
TEST_F(WebViewTest, NestedEvaluationDoesNotDeadlock) {
    std::string inner;
    auto nested = [&] { inner = eval("'inner'"); };
    guint id = g_timeout_add(
        50,
        +[](gpointer fn) -> gboolean {
            (*static_cast<decltype(nested)*>(fn))();
            return G_SOURCE_REMOVE;
        },
        &nested);
    EXPECT_EQ(eval("var t = Date.now(); while (Date.now() - t < 300) {} 'outer'"), "outer");
    if (inner.empty()) g_source_remove(id);
    EXPECT_EQ(inner, "inner");
    EXPECT_TRUE(log_.contains("GtkWebView: nested script evaluation (depth 2)"));
    EXPECT_EQ(GtkWebView::evaluationDepth(), 0);
}

// The page channel runs through the shell's extension, one message each way: the page's post
// function sends its text with its byte arrays, and only that function reaches the sender (no
// frame, and not the page's own scripts, get the extension's function). Toward the page, parts
// wait under their ids for their script, each is taken once, and a script's text value comes back
// to the message handler.
TEST_F(WebViewTest, ByteArraysCrossAsBytesBesideTheMessagesOfThePageOnly) {
    struct Posted {
        std::string message;
        std::vector<std::vector<std::uint8_t>> parts;
    };
    std::vector<Posted> posted;
    webView_->setMessageHandler(
        "brivaneNativePost", [&](std::string message, std::uint64_t, std::vector<ByteArray> parts) {
            Posted p{std::move(message), {}};
            for (const auto& part : parts)
                p.parts.push_back(part ? *part : std::vector<std::uint8_t>{});
            posted.push_back(std::move(p));
        });
    ASSERT_TRUE(loadPage("index.html"));
    EXPECT_EQ(eval("var f = document.createElement('iframe'); document.body.appendChild(f);"
                   "[typeof window.brivaneNativeMessagePost, typeof window.brivaneNativeBytes,"
                   " typeof f.contentWindow.brivaneNativeMessagePost,"
                   " typeof (window.webkit && window.webkit.messageHandlers.brivane)].join(' ')"),
              "undefined function undefined undefined");
    eval(
        "var big = new Uint8Array(3 << 20); for (var i = 0; i < big.length; i++) big[i] = i * 7;"
        "brivaneNativePost('one', [new Uint8Array([1, 2, 3]).subarray(1), new ArrayBuffer(0),"
        " big.buffer]);"
        "try { brivaneNativePost('bad', ['not bytes']); } catch (e) {}"
        "brivaneNativePost('two');");
    ASSERT_TRUE(runUntil([&] { return posted.size() >= 2; }));
    ASSERT_EQ(posted.size(), 2u);
    EXPECT_EQ(posted[0].message, "one");
    ASSERT_EQ(posted[0].parts.size(), 3u);
    EXPECT_EQ(posted[0].parts[0], (std::vector<std::uint8_t>{2, 3}));
    EXPECT_TRUE(posted[0].parts[1].empty());
    ASSERT_EQ(posted[0].parts[2].size(), 3u << 20);
    EXPECT_EQ(posted[0].parts[2][(3 << 20) - 1], static_cast<std::uint8_t>(((3 << 20) - 1) * 7));
    EXPECT_EQ(posted[1].message, "two");
    EXPECT_TRUE(posted[1].parts.empty());

    posted.clear();
    auto large = std::make_shared<std::vector<std::uint8_t>>(5 << 20);
    for (std::size_t i = 0; i < large->size(); ++i) (*large)[i] = static_cast<std::uint8_t>(i * 3);
    webView_->evaluateJavaScriptWithoutWaiting(
        "(function(){var a = brivaneNativeBytes(7), e = brivaneNativeBytes(8);"
        "var v = new Uint8Array(a); v[0] = 9;"  // the page may write into its buffer
        "return [a.byteLength, v[a.byteLength - 1], v[0], e.byteLength,"
        " typeof brivaneNativeBytes(7), typeof brivaneNativeBytes(9)].join(' ')})()",
        {{7, large}, {8, std::make_shared<std::vector<std::uint8_t>>()}, {9, large}});
    webView_->evaluateJavaScriptWithoutWaiting(
        "(brivaneNativeBytes(), typeof brivaneNativeBytes(9))");
    ASSERT_TRUE(runUntil([&] { return posted.size() == 2; }));
    EXPECT_EQ(posted[0].message,
              fmt::format("{} {} 9 0 undefined object", 5 << 20,
                          static_cast<int>(static_cast<std::uint8_t>(((5 << 20) - 1) * 3))));
    EXPECT_EQ(posted[1].message, "undefined");
    EXPECT_EQ((*large)[0], 0);  // the shell's bytes are untouched
}

// Scripts handed over without waiting run in order with what the page posts, a script that answers
// nothing (the empty text, a number, a throw) sends nothing back, and the promise reactions a
// script queues run right after it, with nothing else happening in the page.
TEST_F(WebViewTest, ScriptsWithoutWaitingKeepTheirOrderAndRunTheirPromiseReactions) {
    std::vector<std::string> posted;
    webView_->setMessageHandler("brivaneNativePost",
                                [&](std::string message, std::uint64_t, std::vector<ByteArray>) {
                                    posted.push_back(std::move(message));
                                });
    ASSERT_TRUE(loadPage("index.html"));
    webView_->evaluateJavaScriptWithoutWaiting("brivaneNativePost('1'), '2'");
    webView_->evaluateJavaScriptWithoutWaiting("''");
    webView_->evaluateJavaScriptWithoutWaiting("42");
    webView_->evaluateJavaScriptWithoutWaiting("throw new Error('in a script')");
    webView_->evaluateJavaScriptWithoutWaiting(
        "Promise.resolve().then(function () { brivaneNativePost('4'); }), '3'");
    ASSERT_TRUE(runUntil([&] { return posted.size() >= 4; }));
    runFor(200ms);
    const std::set<std::string> last(posted.begin() + 2, posted.end());
    ASSERT_EQ(posted.size(), 4u);
    EXPECT_EQ(posted[0], "1");
    EXPECT_EQ(posted[1], "2");
    EXPECT_EQ(last, (std::set<std::string>{"3", "4"}));
}

// Every navigation the page starts is asked for with its type; a refusal keeps the page silently.
TEST_F(WebViewTest, RefusedNavigationsKeepThePageAndReportTheirType) {
    delegate_.refuseContaining = "next.html";
    struct Case {
        const char* script;
        NavigationType type;
    };
    const Case cases[] = {
        {"location.href = 'next.html'", NavigationType::Other},
        {"document.getElementById('link').click()", NavigationType::LinkClicked},
        {"document.getElementById('form').submit()", NavigationType::FormSubmitted},
    };
    for (const auto& c : cases) {
        delegate_.clear();
        eval(c.script);
        ASSERT_TRUE(runUntil([&] { return !delegate_.events.empty(); })) << c.script;
        runFor(300ms);  // a load would start well within this
        ASSERT_EQ(delegate_.events.size(), 1u) << c.script << ": " << delegate_.events.back();
        EXPECT_EQ(delegate_.events[0].substr(0, 7 + pageURL("next.html").size()),
                  "should " + pageURL("next.html"))
            << c.script;
        EXPECT_EQ(delegate_.events[0].back() - '0', static_cast<int>(c.type)) << c.script;
        EXPECT_EQ(eval("window.marker"), "index") << c.script;
    }
    EXPECT_EQ(webView_->request().url, pageURL("index.html"));
}

// A link to a new window loads in this view: one window, and the delegate is asked once.
TEST_F(WebViewTest, AllowedLinkClicksLoadHereAlsoForNewWindows) {
    for (std::string id : {"link", "blank"}) {
        if (id != "link") {
            ASSERT_TRUE(loadPage("index.html"));
        }
        delegate_.clear();
        const std::string url = pageURL("next.html") + (id == "link" ? "" : "#blank");
        eval("document.getElementById('" + id + "').click()");
        ASSERT_TRUE(runUntil([&] { return delegate_.ended(); })) << id;
        EXPECT_EQ(delegate_.events,
                  (std::vector<std::string>{"should " + url + " 0", "start", "finish"}));
        EXPECT_EQ(webView_->request().url, url);
        EXPECT_EQ(eval("window.marker"), "next");
    }
}

TEST_F(WebViewTest, FailedLoadsReportTheirCodeOnce) {
    struct Case {
        std::string url;
        long code;
    };
    const Case cases[] = {
        {pageURL("missing.html"), -1100},
        {"http://127.0.0.1:" + std::to_string(closedPort()) + "/", -1004},
    };
    for (const auto& c : cases) {
        delegate_.clear();
        webView_->loadRequest(URLRequest{c.url});
        ASSERT_TRUE(runUntil([&] { return delegate_.failures > 0; })) << c.url;
        runFor(200ms);  // no finish may follow the failure
        EXPECT_EQ(delegate_.events, (std::vector<std::string>{"should " + c.url + " 5", "start",
                                                              "fail " + std::to_string(c.code)}))
            << c.url;
        EXPECT_EQ(delegate_.errors.at(0).failingURL, c.url);
        EXPECT_FALSE(delegate_.errors.at(0).message.empty());
    }
}

TEST_F(WebViewTest, SupersededAndTimedOutLoadsAreCancelledOrTimedOut) {
    SilentServer server;
    webView_->loadRequest(URLRequest{server.url()});
    // The view's first load starts its web process: slow on a loaded machine.
    ASSERT_TRUE(runUntil(
        [&] { return !delegate_.events.empty() && delegate_.events.back() == "start"; }, 60s));
    webView_->loadRequest(URLRequest{pageURL("next.html")});
    ASSERT_TRUE(runUntil([&] { return delegate_.finishes > 0; }));
    EXPECT_EQ(delegate_.failures, 1);
    EXPECT_EQ(delegate_.errors.at(0).code, kWebErrorCancelled);

    delegate_.clear();
    webView_->loadRequest(URLRequest{server.url(), 0, 0.4});
    ASSERT_TRUE(runUntil([&] { return delegate_.failures > 0; }, 5s));
    EXPECT_EQ(delegate_.errors.at(0).code, -1001);
    runFor(200ms);
    EXPECT_EQ(delegate_.finishes, 0);
}

TEST_F(WebViewTest, HTMLStringLoadsWithAndWithoutBaseURL) {
    webView_->loadHTMLString("<p id='p'>plain</p>", std::nullopt);
    ASSERT_TRUE(runUntil([&] { return delegate_.finishes > 0; }));
    EXPECT_EQ(webView_->request().url, "about:blank");
    EXPECT_EQ(eval("document.getElementById('p').textContent"), "plain");

    // With the bundle as base, relative resources of the bundle resolve.
    delegate_.clear();
    bundle_.write("www/data.txt", "from the bundle");
    const std::string base = pageURL("");
    webView_->loadHTMLString(
        "<script>var x = new XMLHttpRequest(); x.open('GET', 'data.txt', false); x.send();"
        "window.data = x.responseText;</script>",
        base);
    ASSERT_TRUE(runUntil([&] { return delegate_.finishes > 0; }));
    EXPECT_EQ(webView_->request().url, base);
    EXPECT_EQ(eval("window.data"), "from the bundle");
}

TEST_F(WebViewTest, UserAgentIsWebKitsOwnUntilTheApplicationSetsOne) {
    // The host's probe reads WebKit's default without a page; it must be what pages see.
    const std::string own = platform().webViewUserAgent();
    EXPECT_NE(own.find("AppleWebKit"), std::string::npos) << own;
    EXPECT_EQ(eval("navigator.userAgent"), own);

    platform().setApplicationUserAgent("BrivaneTest/1.0 (registered)");
    ASSERT_TRUE(loadPage("next.html"));
    EXPECT_EQ(eval("navigator.userAgent"), "BrivaneTest/1.0 (registered)");

    // A navigation the page starts reads the application's agent again.
    platform().setApplicationUserAgent("BrivaneTest/2.0");
    delegate_.clear();
    eval("location.href = 'index.html'");
    ASSERT_TRUE(runUntil([&] { return delegate_.ended(); }));
    EXPECT_EQ(eval("navigator.userAgent"), "BrivaneTest/2.0");
}

TEST_F(WebViewTest, SettingsReachWebKit) {
    WebViewSettings settings = webView_->settings();
    settings.allowsInlineMediaPlayback = true;
    settings.mediaPlaybackRequiresUserAction = false;
    settings.paginationMode = PaginationMode::TopToBottom;
    webView_->setSettings(settings);
    WebKitSettings* s = webkit_web_view_get_settings(webView_->webKitView());
    EXPECT_TRUE(webkit_settings_get_media_playback_allows_inline(s));
    EXPECT_FALSE(webkit_settings_get_media_playback_requires_user_gesture(s));
    EXPECT_TRUE(webkit_settings_get_allow_file_access_from_file_urls(s));
    EXPECT_TRUE(webkit_settings_get_allow_universal_access_from_file_urls(s));
    EXPECT_EQ(webView_->settings().paginationMode, PaginationMode::TopToBottom);  // kept only
}

// A page WebKit takes for hidden has its timers slowed to about one a second, unless the view's
// configuration keeps it running as if shown.
TEST_F(WebViewTest, AHiddenPageKeepsItsTimersOnlyWhenConfiguredTo) {
    auto firesWhileHidden = [&](bool foreground) {
        WebViewSettings settings = webView_->settings();
        settings.alwaysRunsAtForegroundPriority = foreground;
        webView_->setSettings(settings);
        gtk_widget_set_visible(GTK_WIDGET(webView_->webKitView()), TRUE);
        EXPECT_TRUE(runUntil([&] { return eval("document.visibilityState") == "visible"; }));
        gtk_widget_set_visible(GTK_WIDGET(webView_->webKitView()), FALSE);
        EXPECT_TRUE(runUntil([&] { return eval("document.visibilityState") == "hidden"; }));
        eval("window.fires = 0; window.timer = setInterval(function () { fires++; }, 20);");
        runUntil([] { return false; }, 2s);
        return std::stoi(eval("clearInterval(timer); fires"));
    };
    // 2 s of a 20 ms interval: about 100 fires as if shown, about 2 when slowed down.
    EXPECT_GT(firesWhileHidden(true), 20);
    EXPECT_LT(firesWhileHidden(false), 10);
}

}  // namespace
}  // namespace brv::test
