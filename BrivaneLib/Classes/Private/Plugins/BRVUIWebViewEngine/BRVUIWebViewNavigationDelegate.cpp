#include "BRVUIWebViewNavigationDelegate.h"

#include <boost/url/parse.hpp>

#include "BRVCommandQueue.h"
#include "BRVHostNotifications.h"
#include "BRVPlugin.h"
#include "BRVPluginRegistry.h"
#include "BRVPreferences.h"
#include "BRVUIWebViewDelegate.h"
#include "BRVUIWebViewEngine.h"
#include "BRVURL.h"
#include "BRVUserAgentUtil.h"
#include "BRVViewController.h"
#include "Platform/Log.h"
#include "Platform/NotificationCenter.h"

namespace brv {
namespace {
std::string schemeOf(const std::string& url) {
    auto parsed = boost::urls::parse_uri(url);
    return parsed ? brv_lowercase(parsed->scheme()) : std::string();
}
}  // namespace

BRVUIWebViewNavigationDelegate::BRVUIWebViewNavigationDelegate(
    std::weak_ptr<BRVUIWebViewEngine> enginePlugin)
    : enginePlugin_(std::move(enginePlugin)) {}

void BRVUIWebViewNavigationDelegate::didStartLoad(platform::WebView& webView) {
    platform::log("Resetting plugins due to page load.");
    resetPlugins(webView);
}

void BRVUIWebViewNavigationDelegate::resetPlugins(platform::WebView& webView) {
    if (auto engine = enginePlugin()) {
        if (auto controller = engine->viewController()) {
            controller->commandQueue()->resetRequestId();
        }
    }
    platform::NotificationCenter::defaultCenter().post(kBRVPluginResetNotification, &webView,
                                                       &webView);
}

void BRVUIWebViewNavigationDelegate::webProcessDidTerminate(platform::WebView& webView,
                                                            const std::string& reason) {
    // The page and its callbacks are gone, as on a new page load: the plug-ins forget them
    // before the page comes back.
    platform::log("Resetting plugins: the page's process ended.");
    resetPlugins(webView);
    auto engine = enginePlugin();
    if (auto controller = engine ? engine->viewController() : nullptr) {
        controller->webProcessDidTerminate(reason);
    }
}

void BRVUIWebViewNavigationDelegate::didFinishLoad(platform::WebView& webView) {
    platform::logf("Finished load of: {}", webView.request().url);
    if (auto engine = enginePlugin()) {
        if (auto controller = engine->viewController()) {
            BRVUserAgentUtil::releaseLock(controller->userAgentLockToken());
        }
    }
    platform::NotificationCenter::defaultCenter().post(kBRVPageDidLoadNotification, &webView,
                                                       &webView);
}

void BRVUIWebViewNavigationDelegate::didFailLoad(platform::WebView& webView,
                                                 const platform::WebError& error) {
    auto engine = enginePlugin();
    auto controller = engine ? engine->viewController() : nullptr;
    if (controller) BRVUserAgentUtil::releaseLock(controller->userAgentLockToken());
    const std::string message = fmt::format("Failed to load webpage with error: {}", error.message);
    platform::log(message);
    if (!controller) return;
    if (auto target = controller->errorPageWithMessage(message)) {
        // A navigation replaced by a newer one before it started leaves that newer one to go on:
        // an error page loaded now would replace it in turn, and would itself be reported as
        // replaced, without end.
        const bool superseded = error.domain == kBRVSupersededNavigationDomain;
        if (error.code != platform::kWebErrorCancelled && !superseded) {
            webView.loadRequest(platform::URLRequest{*target});
        }
    }
}

bool BRVUIWebViewNavigationDelegate::defaultResourcePolicyForURL(const std::string& url) {
    return schemeOf(url) == "file";
}

bool BRVUIWebViewNavigationDelegate::shouldStartLoad(platform::WebView&,
                                                     const platform::URLRequest& request,
                                                     platform::NavigationType type) {
    auto engine = enginePlugin();
    auto controller = engine ? engine->viewController() : nullptr;
    if (schemeOf(request.url) == "qix") {
        if (controller) {
            controller->commandQueue()->fetchCommandsFromJs();
            controller->commandQueue()->executePending();
        }
        return false;
    }
    // The web view's own empty document, which the host's HTML without a base URL (the inline
    // error page) is shown in: it holds nothing from anywhere and refusing it would hide that page.
    if (request.url == "about:blank") return true;
    bool asked = false;
    if (controller) {
        for (const auto& plugin : controller->pluginRegistry()->snapshot()) {
            auto answer = plugin->shouldOverrideLoadWithRequest(request, type);
            if (!answer) continue;
            if (!*answer) return false;
            asked = true;
        }
    }
    if (asked) return true;
    if (defaultResourcePolicyForURL(request.url)) return true;
    platform::NotificationCenter::defaultCenter().post(kBRVPluginHandleOpenURLNotification, nullptr,
                                                       request.url);
    return false;
}

}  // namespace brv
