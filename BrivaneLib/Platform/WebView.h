#pragma once
// The web view the page runs in. All calls happen on the main thread.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "View.h"

namespace brv::platform {

struct URLRequest {
    URLRequest() = default;
    explicit URLRequest(std::string url, int cachePolicy = 0, double timeoutInterval = 60.0)
        : url(std::move(url)), cachePolicy(cachePolicy), timeoutInterval(timeoutInterval) {}

    std::string url;
    int cachePolicy = 0;  // 0: the protocol's default
    double timeoutInterval = 60.0;
    // The URL of the top-level document the load belongs to (the URL itself for a page load,
    // the page's URL for a frame); empty when unknown.
    std::string mainDocumentURL;
    // Set by a web view that cannot tell a frame's navigation from the page's (WebKitGTK says
    // nothing about frames at decision time): the load was taken for a page load on a guess, and
    // only a start reported for it proves that it was one.
    bool pageLoadAssumed = false;
    // Set by a web view that tells redirects apart (WebKitGTK does): the request is a navigation
    // of its own, not a redirect of the load in progress, even when it comes while a page loads.
    bool newNavigation = false;
};

enum class NavigationType : int {
    LinkClicked = 0,
    FormSubmitted = 1,
    BackForward = 2,
    Reload = 3,
    FormResubmitted = 4,
    Other = 5,
};

struct WebError {
    long code = 0;  // -999: cancelled
    std::string domain;
    std::string message;
    std::string failingURL;
};
inline constexpr long kWebErrorCancelled = -999;

// A byte array that travels between the shell and the page without a text form.
using ByteArray = std::shared_ptr<const std::vector<std::uint8_t>>;
// A byte array handed to the page beside a script, under an id the script names it by.
struct BytePart {
    std::uint64_t id = 0;
    ByteArray bytes;
};

class WebView;

class WebViewDelegate {
public:
    virtual ~WebViewDelegate() = default;
    // Asked before every page or frame load, also those started by script. False cancels it.
    virtual bool shouldStartLoad(WebView& webView, const URLRequest& request,
                                 NavigationType type) = 0;
    virtual void didStartLoad(WebView& webView) = 0;
    virtual void didFinishLoad(WebView& webView) = 0;
    virtual void didFailLoad(WebView& webView, const WebError& error) = 0;
    // The process that ran the page ended (a crash, the memory limit, a kill): the page and every
    // script of it are gone, and the view shows nothing alive until a new load. `reason` is for
    // the log ("crashed", "exceeded its memory limit", "terminated").
    virtual void webProcessDidTerminate(WebView& /*webView*/, const std::string& /*reason*/) {}
};

// How often a view's page is loaded again after its process ended: at most `limit` times within
// `window`, so that a page that takes its process down every time does not do so without end.
class WebProcessRestarts {
public:
    using Clock = std::chrono::steady_clock;
    explicit WebProcessRestarts(std::size_t limit = 3,
                                Clock::duration window = std::chrono::minutes(1))
        : limit_(limit), window_(window) {}
    // Whether another restart at `now` stays within the limit; counted when it does.
    bool allow(Clock::time_point now = Clock::now()) {
        std::erase_if(restarts_, [&](Clock::time_point t) { return now - t >= window_; });
        if (restarts_.size() >= limit_) return false;
        restarts_.push_back(now);
        return true;
    }
    // The user asked for the page again: the count starts anew.
    void clear() { restarts_.clear(); }

private:
    std::size_t limit_;
    Clock::duration window_;
    std::vector<Clock::time_point> restarts_;
};

enum class PaginationBreakingMode : int { Page = 0, Column = 1 };
enum class PaginationMode : int {
    Unpaginated = 0,
    LeftToRight = 1,
    TopToBottom = 2,
    BottomToTop = 3,
    RightToLeft = 4,
};

// What the host may set on a web view. A backend applies what its engine can express; the rest is
// kept here so that it can be read back.
struct WebViewSettings {
    bool scalesPageToFit = false;
    bool allowsInlineMediaPlayback = false;
    bool mediaPlaybackRequiresUserAction = true;
    bool mediaPlaybackAllowsAirPlay = true;
    bool keyboardDisplayRequiresUserAction = true;
    bool suppressesIncrementalRendering = false;
    double gapBetweenPages = 0;
    double pageLength = 0;
    PaginationBreakingMode paginationBreakingMode = PaginationBreakingMode::Page;
    PaginationMode paginationMode = PaginationMode::Unpaginated;
    bool bounces = true;              // scroll view bouncing at the edges
    double decelerationRate = 0.998;  // scroll view deceleration (normal)
    // Web content runs as if shown while the view is hidden or its window minimised: its timers
    // are not slowed down, its animations not suspended, its process not suppressed.
    bool alwaysRunsAtForegroundPriority = false;

    // The configuration's flags by their configuration names ("_alwaysRunsAtForegroundPriority",
    // "_requiresUserActionForMediaPlayback"); none for a name it does not have.
    bool* flagNamed(std::string_view name) {
        if (name == "_alwaysRunsAtForegroundPriority") return &alwaysRunsAtForegroundPriority;
        if (name == "_requiresUserActionForMediaPlayback") return &mediaPlaybackRequiresUserAction;
        return nullptr;
    }
};
inline constexpr double kDecelerationRateNormal = 0.998;
inline constexpr double kDecelerationRateFast = 0.99;

// A long press on the page's content that the view takes for itself, so that the page shows no
// magnifier, callout or menu for it.
struct LongPressSwallower {
    float minimumPressDuration = 0.5f;  // seconds the press must last
    double allowableMovement = 10;      // points the finger may move meanwhile
    std::function<void()> began;        // a long press has just been recognised
};

class WebView : public View {
public:
    explicit WebView(Rect frame) : View(frame) {}

    void setDelegate(WebViewDelegate* delegate) { delegate_ = delegate; }
    WebViewDelegate* delegate() const { return delegate_; }

    virtual void loadRequest(const URLRequest& request) = 0;
    virtual void loadHTMLString(const std::string& html,
                                const std::optional<std::string>& baseURL) = 0;
    // Runs the script synchronously in the current page; the value of its last expression as text,
    // or the empty text when it has none or fails.
    virtual std::string stringByEvaluatingJavaScriptFromString(const std::string& script) = 0;
    // The request of the page shown.
    virtual URLRequest request() const = 0;

    // Hands a script to the page without waiting for it. Scripts run in the order handed over.
    // When a script's value is a text that is not empty, that text reaches the message handler
    // (see setMessageHandler) as a message of the document that answered, in its place among the
    // page's messages; other values are dropped. The base evaluates at once.
    // With parts (only where handsBytesToPage()), the byte arrays reach the page just before the
    // script runs: the page's `window.<bytesFunction>(id)` then gives each as an ArrayBuffer, once,
    // and `window.<bytesFunction>()` drops those not taken.
    virtual void evaluateJavaScriptWithoutWaiting(std::string script,
                                                  std::vector<BytePart> parts = {}) {
        (void)parts;
        std::string value = stringByEvaluatingJavaScriptFromString(script);
        if (!value.empty()) pageDidPostMessage(std::move(value));
    }
    // Whether byte arrays travel between this view and its page as bytes: beside the scripts
    // handed over without waiting, and beside the messages the page posts (the post function's
    // second argument, a list of ArrayBuffers, reaches the handler as the message's parts).
    virtual bool handsBytesToPage() const { return false; }
    // The page-side function that hands over the byte parts (see evaluateJavaScriptWithoutWaiting).
    static constexpr const char* bytesFunction() { return "brivaneNativeBytes"; }

    // The number of documents the view's top frame has had (any thread). It counts up the moment
    // the view learns that a new document replaced the old one, ahead of the load events the
    // delegate gets, which may wait (see the backend): what a script evaluation or a message hands
    // back comes from the document counted when it arrives. Loads that never replace the document
    // (refused, cancelled or failed before it, fragment changes) do not count.
    std::uint64_t document() const { return document_.load(); }
    // Called with the new count each time a document replaced the old one, at once (possibly inside
    // a synchronous evaluation): the observer must only take note.
    void setDocumentObserver(std::function<void(std::uint64_t document)> observer) {
        documentObserver_ = std::move(observer);
    }

    // Messages the page posts to the shell. The view makes `post` (a function of the top frame's
    // window, taking one text) available to the page's own scripts from the start of every page;
    // frames of other origins cannot reach it. Each text the page posts reaches `handler` on the
    // main thread, in posting order, never inside a synchronous evaluation. None removes it.
    // The handler also gets the document() that posted the message, and the byte arrays posted
    // with it, in order (see handsBytesToPage()). `prelude` (optional) is a script the top frame
    // runs right after making `post`, before the page's own scripts: where the host's side of the
    // channel keeps what it hands to the page, such as a function its scripts call.
    using MessageHandler = std::function<void(std::string message, std::uint64_t document,
                                              std::vector<ByteArray> parts)>;
    void setMessageHandler(const std::string& post, MessageHandler handler,
                           std::string prelude = {}) {
        messagePost_ = post;
        messagePrelude_ = std::move(prelude);
        messageHandler_ = std::move(handler);
        messageHandlerChanged();
    }
    const std::string& messagePost() const { return messagePost_; }
    const std::string& messagePrelude() const { return messagePrelude_; }
    bool hasMessageHandler() const { return static_cast<bool>(messageHandler_); }
    // Reported by the backend for each message that came from the page, with the document that
    // posted it (by default the current one).
    void pageDidPostMessage(std::string message, std::optional<std::uint64_t> from = std::nullopt,
                            std::vector<ByteArray> parts = {}) {
        if (messageHandler_) {
            messageHandler_(std::move(message), from.value_or(document()), std::move(parts));
        }
    }

    // The URL of the page being loaded (from the start of its load), else of the page shown.
    virtual std::string loadingURL() const { return request().url; }

    // History of the pages shown.
    virtual bool canGoBack() const { return false; }
    virtual bool canGoForward() const { return false; }
    virtual void goBack() {}
    virtual void goForward() {}
    virtual void stopLoading() {}

    // A user agent of this view alone, in place of the process-wide one; none returns to that.
    void setCustomUserAgent(std::optional<std::string> agent) {
        customUserAgent_ = std::move(agent);
        customUserAgentChanged();
    }
    const std::optional<std::string>& customUserAgent() const { return customUserAgent_; }

    const WebViewSettings& settings() const { return settings_; }
    void setSettings(const WebViewSettings& settings) {
        settings_ = settings;
        settingsChanged();
    }

    // Installs the long-press swallower (replacing one installed before); none removes it.
    void setLongPressSwallower(std::optional<LongPressSwallower> swallower) {
        longPressSwallower_ = std::move(swallower);
        longPressSwallowerChanged();
    }
    const std::optional<LongPressSwallower>& longPressSwallower() const {
        return longPressSwallower_;
    }
    // The one folder (its file: URL, ending in "/") whose files the pages may read over file:
    // URLs: the app's web content. Every other file: load from page content is refused, however
    // it is spelled. None leaves file: loads alone.
    void setReadableFileFolder(std::optional<std::string> folderURL) {
        readableFileFolder_ = std::move(folderURL);
        readableFileFolderChanged();
    }
    const std::optional<std::string>& readableFileFolder() const { return readableFileFolder_; }

    // Reported by the backend when the swallower recognises a press.
    void longPressBegan() {
        if (longPressSwallower_ && longPressSwallower_->began) longPressSwallower_->began();
    }

protected:
    // Reported by the backend when a new document replaced the top frame's old one.
    void documentCommitted() {
        const std::uint64_t now = ++document_;
        if (documentObserver_) documentObserver_(now);
    }
    virtual void settingsChanged() {}
    // The backend attaches, replaces or removes its gesture from longPressSwallower().
    virtual void longPressSwallowerChanged() {}
    virtual void customUserAgentChanged() {}
    virtual void readableFileFolderChanged() {}
    virtual void messageHandlerChanged() {}

private:
    std::atomic<std::uint64_t> document_{0};
    std::function<void(std::uint64_t)> documentObserver_;
    std::string messagePost_;
    std::string messagePrelude_;
    MessageHandler messageHandler_;
    std::optional<std::string> customUserAgent_;
    WebViewDelegate* delegate_ = nullptr;
    WebViewSettings settings_;
    std::optional<LongPressSwallower> longPressSwallower_;
    std::optional<std::string> readableFileFolder_;
};

}  // namespace brv::platform
