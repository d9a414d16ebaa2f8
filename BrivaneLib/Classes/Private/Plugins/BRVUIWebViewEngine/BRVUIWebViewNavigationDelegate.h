#pragma once
// Receives the whole-page events of the tracker: turns "qix" loads into bridge fetches, lets
// plug-ins decide navigations, resets plug-ins on a new page and shows the error page.
#include <memory>

#include "Platform/WebView.h"

namespace brv {

class BRVUIWebViewEngine;

class BRVUIWebViewNavigationDelegate : public platform::WebViewDelegate {
public:
    explicit BRVUIWebViewNavigationDelegate(std::weak_ptr<BRVUIWebViewEngine> enginePlugin);

    void didStartLoad(platform::WebView& webView) override;
    void didFinishLoad(platform::WebView& webView) override;
    void didFailLoad(platform::WebView& webView, const platform::WebError& error) override;
    void webProcessDidTerminate(platform::WebView& webView, const std::string& reason) override;
    static bool defaultResourcePolicyForURL(const std::string& url);
    bool shouldStartLoad(platform::WebView& webView, const platform::URLRequest& request,
                         platform::NavigationType type) override;

    std::shared_ptr<BRVUIWebViewEngine> enginePlugin() const { return enginePlugin_.lock(); }

private:
    // The plug-ins forget the page that was: its request ids and callbacks.
    void resetPlugins(platform::WebView& webView);

    std::weak_ptr<BRVUIWebViewEngine> enginePlugin_;
};

}  // namespace brv
