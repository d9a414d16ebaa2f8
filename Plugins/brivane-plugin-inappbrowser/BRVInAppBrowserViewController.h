#pragma once
// The browser window the in-app browser shows over the application: its own web view with its own
// user agent, a toolbar and a location bar kept in step with the page, and every web-view event
// passed on to the plug-in.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "BRVInAppBrowserOptions.h"
#include "Platform/BrowserWindow.h"
#include "Platform/WebView.h"

namespace brv {

// What the window tells the plug-in.
class BRVInAppBrowserNavigationDelegate {
public:
    virtual ~BRVInAppBrowserNavigationDelegate() = default;
    virtual bool webViewShouldStartLoad(const platform::URLRequest& request,
                                        platform::NavigationType type) = 0;
    // A top-level load of url has started.
    virtual void webViewDidStartLoad(const std::string& url) = 0;
    virtual void webViewDidFinishLoad() = 0;
    virtual void webViewDidFailLoad(const platform::WebError& error) = 0;
    // The window is closing.
    virtual void browserExit() = 0;
};

class BRVInAppBrowserViewController
    : public platform::WebViewDelegate,
      public platform::BrowserWindowDelegate,
      public std::enable_shared_from_this<BRVInAppBrowserViewController> {
public:
    BRVInAppBrowserViewController(std::string userAgent, std::string prevUserAgent,
                                  BRVInAppBrowserOptions browserOptions);
    ~BRVInAppBrowserViewController() override;

    void showLocationBar(bool show);
    // position: "top" exactly puts the toolbar above the page.
    void showToolBar(bool show, const std::string& position);
    void setCloseButtonTitle(const std::optional<std::string>& title,
                             const std::optional<std::string>& colorString);
    void navigateTo(const std::string& url);
    // Closes the window: releases the user-agent lock and tells the plug-in (browserExit).
    void close();

    const std::optional<std::string>& currentURL() const { return currentURL_; }
    platform::WebView& webView() { return window_->webView(); }
    platform::BrowserWindow& window() { return *window_; }
    const BRVInAppBrowserOptions& browserOptions() const { return browserOptions_; }
    std::int64_t userAgentLockToken() const { return userAgentLockToken_; }
    void setNavigationDelegate(BRVInAppBrowserNavigationDelegate* delegate) {
        navigationDelegate_ = delegate;
    }

    // "#RRGGBB": one leading character, then hexadecimal red, green and blue. None for a text too
    // short to hold a digit, so that an empty option gives the default colour.
    static std::optional<platform::Color> colorFromHexString(const std::string& text);

    // Web-view events.
    bool shouldStartLoad(platform::WebView& webView, const platform::URLRequest& request,
                         platform::NavigationType type) override;
    void didStartLoad(platform::WebView& webView) override;
    void didFinishLoad(platform::WebView& webView) override;
    void didFailLoad(platform::WebView& webView, const platform::WebError& error) override;
    // The page's process ended: the page is loaded again, as a user would reload it, a few times
    // in a row at most; then the load fails ("loaderror" for the page that opened the window).
    void webProcessDidTerminate(platform::WebView& webView, const std::string& reason) override;

    // Toolbar buttons.
    void closeButtonPressed() override { close(); }
    void backButtonPressed() override { webView().goBack(); }
    void forwardButtonPressed() override { webView().goForward(); }

private:
    void updateHistory();
    void releaseLock();

    std::string userAgent_;
    std::string prevUserAgent_;
    std::int64_t userAgentLockToken_ = 0;
    BRVInAppBrowserOptions browserOptions_;
    std::optional<std::string> currentURL_;
    std::unique_ptr<platform::BrowserWindow> window_;
    BRVInAppBrowserNavigationDelegate* navigationDelegate_ = nullptr;
    platform::WebProcessRestarts webProcessRestarts_;
};

}  // namespace brv
