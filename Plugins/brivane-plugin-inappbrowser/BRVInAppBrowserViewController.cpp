/*
 * Builds and drives the in-app browser window. The constructor creates a platform browser window
 * the size of the screen, makes this controller the delegate of both the window and its web view,
 * and applies the parsed options. navigateTo takes a user-agent lock from BRVUserAgentUtil before
 * the first load; the token is kept in userAgentLockToken_ until close or the destructor gives it
 * back. The web-view callbacks keep the address, loading indicator and back/forward buttons in
 * step, then pass each event to navigationDelegate_. When the page's process ends, the current URL
 * is reloaded while webProcessRestarts_ allows it; after that it is reported as a failed load.
 */
#include "BRVInAppBrowserViewController.h"

#include <cctype>

#include "BRVUserAgentUtil.h"
#include "Platform/Log.h"
#include "Platform/MainQueue.h"
#include "Platform/Platform.h"

namespace brv {
namespace {
// The window's size before it is first shown: the application's screen.
platform::Size initialSize() {
    // The screen's width and height become the window's size. No origin is taken from the bounds.
    auto bounds = platform::shared().application().screenBounds();
    return {bounds.width, bounds.height};
}
}  // namespace

BRVInAppBrowserViewController::BRVInAppBrowserViewController(std::string userAgent,
                                                             std::string prevUserAgent,
                                                             BRVInAppBrowserOptions browserOptions)
    : userAgent_(std::move(userAgent)),
      prevUserAgent_(std::move(prevUserAgent)),
      browserOptions_(std::move(browserOptions)),
      window_(platform::shared().createBrowserWindow(initialSize())) {
    // Both delegates point back at this controller; the destructor sets them to null again.
    window_->setDelegate(this);
    window_->webView().setDelegate(this);
    // Every page of this window is asked for with its own user agent, also those the user reaches
    // by links after the shared one was put back.
    window_->webView().setCustomUserAgent(userAgent_);
    // The toolbar is always made visible here, and only toolbarposition is read. Only the exact
    // text "top" puts it above the page; any other value puts it below.
    window_->setToolbarVisible(true, browserOptions_.toolbarposition == "top");
    // When toolbarcolor is missing, or shorter than two characters, nullopt goes through and the
    // window keeps its default toolbar colour.
    window_->setToolbarStyle(browserOptions_.toolbarcolor
                                 ? colorFromHexString(*browserOptions_.toolbarcolor)
                                 : std::nullopt,
                             browserOptions_.toolbartranslucent);
    window_->setNavigationButtonsVisible(!browserOptions_.hidenavigationbuttons);
    // This placeholder stays until didFinishLoad or didFailLoad replaces it.
    window_->setAddress("Loading...");
}

// The delegates are cleared first, so the window and web view hold no pointer to this controller
// while window_ is destroyed after this body. A lock token still held is then given back.
BRVInAppBrowserViewController::~BRVInAppBrowserViewController() {
    window_->webView().setDelegate(nullptr);
    window_->setDelegate(nullptr);
    releaseLock();
}

std::optional<platform::Color> BRVInAppBrowserViewController::colorFromHexString(
    const std::string& text) {
    // The first character is skipped without being checked, so at least two characters are needed.
    // For example, "" and "#" give none.
    if (text.size() < 2) return std::nullopt;
    std::uint32_t rgb = 0;
    // Four bits are taken per hex digit, and reading stops at the first non-hex character. For
    // example, "#FF8000" gives 0xFF8000, which is red 1.0, green 128/255 and blue 0. "#ABC" gives
    // 0xABC, which is red 0, green 0x0A/255 and blue 0xBC/255. "#zz" gives black. Alpha is always
    // 1.
    for (std::size_t i = 1; i < text.size(); ++i) {
        const char c = text[i];
        if (!std::isxdigit(static_cast<unsigned char>(c))) break;
        const int digit = std::isdigit(static_cast<unsigned char>(c))
                              ? c - '0'
                              : std::tolower(static_cast<unsigned char>(c)) - 'a' + 10;
        rgb = (rgb << 4) | static_cast<std::uint32_t>(digit);
    }
    return platform::Color{((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0,
                           (rgb & 0xFF) / 255.0, 1};
}

void BRVInAppBrowserViewController::showLocationBar(bool show) {
    window_->setLocationBarVisible(show);
}

void BRVInAppBrowserViewController::showToolBar(bool show, const std::string& position) {
    window_->setToolbarVisible(show, position == "top");
}

void BRVInAppBrowserViewController::setCloseButtonTitle(
    const std::optional<std::string>& title, const std::optional<std::string>& colorString) {
    std::optional<platform::Color> tint;
    if (colorString) tint = colorFromHexString(*colorString);
    // Without a colour string, or with one too short to parse, the platform's default close tint
    // is used.
    window_->setCloseButton(title, tint.value_or(platform::kBrowserDefaultCloseTint));
}

void BRVInAppBrowserViewController::navigateTo(const std::string& url) {
    platform::URLRequest request{url};
    // Once a token is held, the shared user agent is already this window's own, so the page loads
    // at once.
    if (userAgentLockToken_ != 0) {
        webView().loadRequest(request);
        return;
    }
    // The callback keeps only a weak pointer, so a window closed while waiting for the lock is not
    // kept alive. This needs the controller to be owned by a shared_ptr.
    std::weak_ptr<BRVInAppBrowserViewController> weak = weak_from_this();
    BRVUserAgentUtil::acquireLock([weak, request](std::int64_t token) {
        auto self = weak.lock();
        if (!self) {
            // The window went while it waited: give the lock back at once.
            BRVUserAgentUtil::releaseLock(&token);
            return;
        }
        // The token is stored before the load. This lets later navigateTo calls and didFinishLoad
        // see that the lock is held.
        self->userAgentLockToken_ = token;
        BRVUserAgentUtil::setUserAgent(self->userAgent_, token);
        self->webView().loadRequest(request);
    });
}

void BRVInAppBrowserViewController::releaseLock() {
    // The token is given back only when one is held.
    if (userAgentLockToken_ != 0) BRVUserAgentUtil::releaseLock(&userAgentLockToken_);
}

void BRVInAppBrowserViewController::close() {
    // The plug-in lets go of this controller in browserExit; it ends on a later turn, outside
    // the button's or the page's call that closed it.
    auto self = shared_from_this();
    platform::MainQueue::async([self] {});
    releaseLock();
    // Clearing the URL first means that a process termination after close finds nothing to reload.
    currentURL_.reset();
    window_->dismiss();
    window_->webView().stopLoading();
    // The plug-in is told last, after the lock is released and the window dismissed.
    if (navigationDelegate_) navigationDelegate_->browserExit();
}

void BRVInAppBrowserViewController::updateHistory() {
    window_->setHistory(webView().canGoBack(), webView().canGoForward());
}

bool BRVInAppBrowserViewController::shouldStartLoad(platform::WebView&,
                                                    const platform::URLRequest& request,
                                                    platform::NavigationType type) {
    // Without a navigation delegate, every load is refused.
    return navigationDelegate_ && navigationDelegate_->webViewShouldStartLoad(request, type);
}

void BRVInAppBrowserViewController::didStartLoad(platform::WebView& view) {
    // Only the page's own loads start here (frames do not), so this is the top-level URL.
    currentURL_ = view.loadingURL();
    window_->setAddress("Loading...");
    updateHistory();
    window_->setLoading(true);
    if (navigationDelegate_) navigationDelegate_->webViewDidStartLoad(*currentURL_);
}

void BRVInAppBrowserViewController::didFinishLoad(platform::WebView& view) {
    // The address shown is the URL recorded by didStartLoad, or empty if no load was started.
    window_->setAddress(currentURL_.value_or(""));
    updateHistory();
    window_->setLoading(false);
    // A document that is not an HTML page (a PDF, an image) gets the previous user agent back.
    if (userAgentLockToken_ != 0 &&
        view.stringByEvaluatingJavaScriptFromString("document.body==null") == "true") {
        // The same token is used, so the lock stays held while only the agent changes.
        BRVUserAgentUtil::setUserAgent(prevUserAgent_, userAgentLockToken_);
    }
    if (navigationDelegate_) navigationDelegate_->webViewDidFinishLoad();
}

void BRVInAppBrowserViewController::didFailLoad(platform::WebView&,
                                                const platform::WebError& error) {
    platform::logf("webView:didFailLoadWithError - {}: {}", error.code, error.message);
    updateHistory();
    window_->setLoading(false);
    // The address bar shows a fixed error text instead of the URL.
    window_->setAddress("Load Error");
    if (navigationDelegate_) navigationDelegate_->webViewDidFailLoad(error);
}

void BRVInAppBrowserViewController::webProcessDidTerminate(platform::WebView& view,
                                                           const std::string& reason) {
    const std::string url = currentURL_.value_or("");
    // An empty URL, meaning nothing was loaded or the window was closed, is never reloaded.
    if (!url.empty() && webProcessRestarts_.allow()) {
        platform::logf("InAppBrowser: the page's process ended ({}): loading {} again", reason,
                       url);
        // The page is reloaded straight on the view, not through navigateTo, so no new lock is
        // asked for.
        view.loadRequest(platform::URLRequest{url});
        return;
    }
    platform::logf("InAppBrowser: the page's process ended ({})", reason);
    // The end of the process is reported as an ordinary load failure, built from -1,
    // "BRVInAppBrowser", the reason and the URL. It takes the same path through the address bar
    // and the plug-in.
    didFailLoad(view, platform::WebError{-1, "BRVInAppBrowser",
                                         "The page's process ended (" + reason + ")", url});
}

}  // namespace brv
