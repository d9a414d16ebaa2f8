#include "BRVUIWebViewDelegate.h"

#include <boost/url/parse.hpp>

#include <utility>

#include "Platform/Log.h"

namespace brv {
using platform::logf;

BRVUIWebViewDelegate::BRVUIWebViewDelegate(platform::WebViewDelegate* delegate)
    : delegate_(delegate) {}

bool BRVUIWebViewDelegate::requestIsEqualToRequestAfterStrippingFragments(
    const platform::URLRequest& a, const platform::URLRequest& b) {
    if (a.url.empty() || b.url.empty()) return false;
    auto strip = [](const std::string& url) { return url.substr(0, url.find('#')); };
    return strip(a.url) == strip(b.url);
}

std::string BRVUIWebViewDelegate::evalForCurrentURL(platform::WebView& webView) {
    return webView.stringByEvaluatingJavaScriptFromString("location.href");
}

bool BRVUIWebViewDelegate::shouldLoadRequest(const platform::URLRequest& request) {
    // The always-loadable schemes (mailto, tel, blob, sms, data) are well-formed URLs too: any
    // well-formed URL counts as loadable, and the web view reports what it cannot load.
    return static_cast<bool>(boost::urls::parse_uri(request.url));
}

bool BRVUIWebViewDelegate::shouldStartLoad(platform::WebView& webView,
                                           const platform::URLRequest& request,
                                           platform::NavigationType type) {
    if (delegate_ && !delegate_->shouldStartLoad(webView, request, type)) return false;

    const platform::URLRequest current = webView.request();
    // A load whose document is unknown is taken for a page load.
    const bool isTopLevel =
        request.mainDocumentURL.empty() || request.url == request.mainDocumentURL;
    if (!isTopLevel) return shouldLoadRequest(request);

    if (requestIsEqualToRequestAfterStrippingFragments(request, current)) {
        // Same document: a fragment change inside the page, or a reload.
        if (evalForCurrentURL(webView) != request.url) return true;
    }

    switch (state_) {
        case LoadState::Idle:
        case LoadState::Cancelled:
            loadCount_ = 0;
            state_ = LoadState::WaitingForLoadStart;
            waitingOnAssumedLoad_ = request.pageLoadAssumed;
            navigationPending_ = false;
            break;
        case LoadState::WaitingForLoadFinish:
            if (request.newNavigation) {
                // Not a redirect: the next page, whose start may well come after this page's
                // finish (WebKit lets the old page finish while the new one is decided).
                navigationPending_ = true;
                waitingOnAssumedLoad_ = request.pageLoadAssumed;
                break;
            }
            if (loadCount_ != 1) {
                logf("BRVWebViewDelegate: Detected redirect when loadCount={}", loadCount_);
            }
            break;
        case LoadState::WaitingForLoadStart: {
            if (std::exchange(waitingOnAssumedLoad_, request.pageLoadAssumed)) {
                // The load waited for never started: it was a frame's, which the web view could
                // not tell at the time and reports no start for. Nothing was abandoned; this is
                // the navigation to wait for now.
                loadCount_ = 0;
                break;
            }
            const std::string message =
                fmt::format("BRVWebViewDelegate: Navigation started when state={}",
                            static_cast<std::int64_t>(state_));
            platform::log(message);
            loadCount_ = 0;
            state_ = LoadState::WaitingForLoadStart;
            // The abandoned navigation's failure goes straight to the delegate: run through this
            // tracker it would reset the state and leave the new navigation untracked.
            if (delegate_) {
                delegate_->didFailLoad(
                    webView,
                    platform::WebError{1, kBRVSupersededNavigationDomain, message, request.url});
            }
            break;
        }
    }
    return true;
}

void BRVUIWebViewDelegate::didStartLoad(platform::WebView& webView) {
    switch (state_) {
        case LoadState::WaitingForLoadStart:
            if (loadCount_ != 0) {
                logf("BRVWebViewDelegate: Unexpected loadCount in didStart. count={}", loadCount_);
            }
            state_ = LoadState::WaitingForLoadFinish;
            loadCount_ = 1;
            if (delegate_) delegate_->didStartLoad(webView);
            break;
        case LoadState::Cancelled:
            state_ = LoadState::WaitingForLoadFinish;
            loadCount_ += 1;
            if (delegate_) delegate_->didStartLoad(webView);
            break;
        case LoadState::WaitingForLoadFinish:
            if (std::exchange(navigationPending_, false)) {
                // The pending page starts before the old load ended: that load was abandoned.
                loadCount_ = 1;
                if (delegate_) delegate_->didStartLoad(webView);
                break;
            }
            loadCount_ += 1;
            break;
        case LoadState::Idle:
            break;
    }
}

void BRVUIWebViewDelegate::endPageLoad(std::int64_t idleCount) {
    if (std::exchange(navigationPending_, false)) {
        state_ = LoadState::WaitingForLoadStart;
        loadCount_ = 0;
    } else {
        state_ = LoadState::Idle;
        loadCount_ = idleCount;
    }
}

void BRVUIWebViewDelegate::didFinishLoad(platform::WebView& webView) {
    switch (state_) {
        case LoadState::WaitingForLoadFinish:
            if (loadCount_ == 1) {
                endPageLoad(0);
                if (delegate_) delegate_->didFinishLoad(webView);
            } else {
                loadCount_ -= 1;
            }
            break;
        case LoadState::WaitingForLoadStart:
            platform::log("BRVWebViewDelegate: Unexpected didFinish while waiting for load start.");
            break;
        case LoadState::Idle:
        case LoadState::Cancelled:
            break;
    }
}

void BRVUIWebViewDelegate::didFailLoad(platform::WebView& webView,
                                       const platform::WebError& error) {
    const bool cancelled = error.code == platform::kWebErrorCancelled;
    switch (state_) {
        case LoadState::WaitingForLoadStart:
            state_ = cancelled ? LoadState::Cancelled : LoadState::Idle;
            if (delegate_) delegate_->didFailLoad(webView, error);
            break;
        case LoadState::WaitingForLoadFinish:
            if (cancelled) {
                // A start after the cancellation resumes the load, or is the pending page's.
                navigationPending_ = false;
                state_ = LoadState::Cancelled;
                loadCount_ -= 1;
                if (delegate_) delegate_->didFailLoad(webView, error);
            } else if (loadCount_ == 1) {
                endPageLoad(-1);
                if (delegate_) delegate_->didFailLoad(webView, error);
            } else {
                loadCount_ = -1;
            }
            break;
        case LoadState::Idle:
        case LoadState::Cancelled:
            break;
    }
}

void BRVUIWebViewDelegate::webProcessDidTerminate(platform::WebView& webView,
                                                  const std::string& reason) {
    state_ = LoadState::Idle;
    loadCount_ = -1;
    navigationPending_ = false;
    waitingOnAssumedLoad_ = false;
    if (delegate_) delegate_->webProcessDidTerminate(webView, reason);
}

}  // namespace brv
