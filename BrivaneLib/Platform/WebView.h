#pragma once
// The web view the page runs in. All calls happen on the main thread.
#include <functional>
#include <optional>
#include <string>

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
    virtual void settingsChanged() {}
    // The backend attaches, replaces or removes its gesture from longPressSwallower().
    virtual void longPressSwallowerChanged() {}
    virtual void customUserAgentChanged() {}
    virtual void readableFileFolderChanged() {}

private:
    std::optional<std::string> customUserAgent_;
    WebViewDelegate* delegate_ = nullptr;
    WebViewSettings settings_;
    std::optional<LongPressSwallower> longPressSwallower_;
    std::optional<std::string> readableFileFolder_;
};

}  // namespace brv::platform
