#pragma once
// The page-load tracker: the web view reports loads per frame and redirect; this turns them into
// whole-page events (the first start, the last finish, page-level failures) for its delegate.
#include <cstdint>

#include "Platform/WebView.h"

namespace brv {

// The domain of the failure reported for a page navigation that a newer one replaced before it
// started.
inline constexpr const char* kBRVSupersededNavigationDomain = "BRVUIWebViewDelegate";

enum class LoadState : std::int64_t {
    Idle = 0,
    WaitingForLoadStart = 1,
    WaitingForLoadFinish = 2,
    Cancelled = 5,
};

class BRVUIWebViewDelegate : public platform::WebViewDelegate {
public:
    // delegate: receives the filtered callbacks; not owned.
    explicit BRVUIWebViewDelegate(platform::WebViewDelegate* delegate);

    static bool requestIsEqualToRequestAfterStrippingFragments(const platform::URLRequest& a,
                                                               const platform::URLRequest& b);
    std::string evalForCurrentURL(platform::WebView& webView);
    bool shouldLoadRequest(const platform::URLRequest& request);

    bool shouldStartLoad(platform::WebView& webView, const platform::URLRequest& request,
                         platform::NavigationType type) override;
    void didStartLoad(platform::WebView& webView) override;
    void didFinishLoad(platform::WebView& webView) override;
    void didFailLoad(platform::WebView& webView, const platform::WebError& error) override;
    // The page's process ended: whatever load was tracked is over.
    void webProcessDidTerminate(platform::WebView& webView, const std::string& reason) override;

    LoadState state() const { return state_; }
    std::int64_t loadCount() const { return loadCount_; }

private:
    // The page's load ended: idle (with the given count), or waiting for the pending page.
    void endPageLoad(std::int64_t idleCount);

    platform::WebViewDelegate* delegate_;
    std::int64_t loadCount_ = -1;
    LoadState state_ = LoadState::Idle;
    // The navigation waited for in WaitingForLoadStart was only assumed to be the page's.
    bool waitingOnAssumedLoad_ = false;
    // A new page navigation was allowed while the page still loaded: once that load ends, the
    // tracker waits for the new one's start instead of going idle.
    bool navigationPending_ = false;
};

}  // namespace brv
