/*
 * Wraps a platform web view as both plug-in and engine. The constructor creates the view and logs
 * the engine line. pluginInitialize must run once the engine is held by a shared_ptr: it builds
 * the navigation delegate, then the load tracker that reports to it, and installs the tracker as
 * the view's delegate. It also ties document changes to the command queue. Settings start from the
 * view's current ones, take the bundle's preferences, and then pass through the factories' hook
 * for this class before being applied.
 */
#include "BRVUIWebViewEngine.h"

#include <algorithm>
#include <array>

#include "BRVCommandDelegate.h"
#include "BRVCommandQueue.h"
#include "BRVViewController.h"
#include "Platform/Log.h"
#include "Platform/Platform.h"

namespace brv {

BRVUIWebViewEngine::BRVUIWebViewEngine(platform::Rect frame)
    : BRVUIWebViewEngine(frame, "Using UIWebView") {}

BRVUIWebViewEngine::BRVUIWebViewEngine(platform::Rect frame, const char* usingLine)
    : engineWebView_(platform::shared().createWebView(frame)) {
    platform::log(usingLine);
}

BRVUIWebViewEngine::~BRVUIWebViewEngine() {
    // The view holds a raw pointer to the tracker, which is destroyed before the view; clearing it
    // keeps the view from reporting to a freed tracker.
    engineWebView_->setDelegate(nullptr);
}

void BRVUIWebViewEngine::pluginInitialize() {
    // The host controller is no web view delegate: the tracker reports to the navigation delegate.
    navWebViewDelegate_ = std::make_unique<BRVUIWebViewNavigationDelegate>(
        std::static_pointer_cast<BRVUIWebViewEngine>(shared_from_this()));
    // The tracker keeps a raw pointer to the navigation delegate, so that delegate is created
    // first and outlives it.
    uiWebViewDelegate_ = std::make_unique<BRVUIWebViewDelegate>(navWebViewDelegate_.get());
    engineWebView_->setDelegate(uiWebViewDelegate_.get());
    // Results and commands belong to the document they came from: the queue follows the view's.
    engineWebView_->setDocumentObserver(
        [weak = std::weak_ptr<BRVUIWebViewEngine>(std::static_pointer_cast<BRVUIWebViewEngine>(
             shared_from_this()))](std::uint64_t document) {
            auto self = weak.lock();
            auto controller = self ? self->viewController() : nullptr;
            if (auto queue = controller ? controller->commandQueue() : nullptr) {
                queue->pageDidChange(document);
            }
        });
    // Without a command delegate no settings are applied at start.
    if (auto delegate = commandDelegate()) updateSettings(delegate->settings());
}

void BRVUIWebViewEngine::loadRequest(const platform::URLRequest& request) {
    engineWebView_->loadRequest(request);
}

void BRVUIWebViewEngine::loadHTMLString(const std::string& html,
                                        const std::optional<std::string>& baseURL) {
    engineWebView_->loadHTMLString(html, baseURL);
}

std::string BRVUIWebViewEngine::evaluateJavaScript(const std::string& script) {
    return engineWebView_->stringByEvaluatingJavaScriptFromString(script);
}

std::optional<std::string> BRVUIWebViewEngine::URL() const {
    auto url = engineWebView_->request().url;
    if (url.empty()) return std::nullopt;
    return url;
}

// Every request passes here; the delegates' shouldStartLoad decides what actually loads.
bool BRVUIWebViewEngine::canLoadRequest(const platform::URLRequest&) const {
    return true;
}

namespace {
// Case-insensitive lookup of a setting in a list; a missing or unknown value gives 0, and "Column"
// in {"page","column"} gives 1.
template <std::size_t N>
int indexIn(const BRVPreferences& settings, std::string_view key,
            const std::array<std::string_view, N>& names) {
    auto value = settings.brivaneSettingForKey(key);
    if (!value) return 0;
    auto lowered = brv_lowercase(*value);
    auto it = std::find(names.begin(), names.end(), lowered);
    return it == names.end() ? 0 : static_cast<int>(it - names.begin());
}
}  // namespace

void BRVUIWebViewEngine::updateSettings(const BRVPreferences& settings) {
    engineWebView_->setSettings(BRVWebViewEngineFactories::shared().configured(
        className(), createConfigurationFromSettings(settings)));
}

platform::WebViewSettings BRVUIWebViewEngine::createConfigurationFromSettings(
    const BRVPreferences& settings) const {
    // Fields not set below keep the view's current values.
    platform::WebViewSettings s = engineWebView_->settings();
    s.scalesPageToFit = settings.brivaneBoolSettingForKey("EnableViewportScale", false);
    s.allowsInlineMediaPlayback =
        settings.brivaneBoolSettingForKey("AllowInlineMediaPlayback", false);
    s.mediaPlaybackRequiresUserAction =
        settings.brivaneBoolSettingForKey("MediaPlaybackRequiresUserAction", true);
    s.mediaPlaybackAllowsAirPlay =
        settings.brivaneBoolSettingForKey("MediaPlaybackAllowsAirPlay", true);
    s.keyboardDisplayRequiresUserAction =
        settings.brivaneBoolSettingForKey("KeyboardDisplayRequiresUserAction", true);
    s.suppressesIncrementalRendering =
        settings.brivaneBoolSettingForKey("SuppressesIncrementalRendering", false);
    s.gapBetweenPages = settings.brivaneFloatSettingForKey("GapBetweenPages", 0);
    s.pageLength = settings.brivaneFloatSettingForKey("PageLength", 0);
    // Only ever turns bouncing off; false leaves the current value.
    if (settings.brivaneBoolSettingForKey("DisallowOverscroll", false)) s.bounces = false;
    // A missing setting also gets the normal rate; only "fast" leaves the current rate in place.
    if (settings.brivaneSettingForKey("UIWebViewDecelerationSpeed") != "fast") {
        s.decelerationRate = platform::kDecelerationRateNormal;
    }
    // The index is cast straight to the enum, so each array's order must match the enum's value
    // order.
    s.paginationBreakingMode = static_cast<platform::PaginationBreakingMode>(indexIn(
        settings, "PaginationBreakingMode", std::array<std::string_view, 2>{"page", "column"}));
    s.paginationMode = static_cast<platform::PaginationMode>(
        indexIn(settings, "PaginationMode",
                std::array<std::string_view, 5>{"unpaginated", "lefttoright", "toptobottom",
                                                "bottomtotop", "righttoleft"}));
    return s;
}

void BRVUIWebViewEngine::registerClass() {
    // Created through make_shared because pluginInitialize calls shared_from_this.
    BRVWebViewEngineFactories::shared().add("BRVUIWebViewEngine", [](platform::Rect frame) {
        return std::make_shared<BRVUIWebViewEngine>(frame);
    });
}

}  // namespace brv
