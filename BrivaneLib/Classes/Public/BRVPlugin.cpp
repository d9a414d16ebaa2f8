/*
 * Implements the plug-in base and the process-wide factory table. The engine constructor
 * subscribes the plug-in to the default notification center, so host life events reach its virtual
 * hooks, and the destructor drops every subscription made with this plug-in as observer. The
 * engine is held weakly, so webView() yields null once the engine is gone. The factory table turns
 * a class name into a new plug-in built with a given engine.
 */
#include "BRVPlugin.h"

#include "BRVHostNotifications.h"
#include "BRVWebViewEngineProtocol.h"
#include "Platform/Application.h"
#include "Platform/Platform.h"

namespace brv {

BRVPlugin::BRVPlugin() = default;

BRVPlugin::BRVPlugin(std::weak_ptr<BRVWebViewEngineProtocol> engine)
    : webViewEngine_(std::move(engine)) {
    auto& center = platform::NotificationCenter::defaultCenter();
    // Each handler captures this as a raw pointer, which is why the destructor removes every
    // observer registered under this plug-in before it goes away.
    center.addObserver(this, std::string(platform::kApplicationWillTerminateNotification), nullptr,
                       [this](const platform::Notification&) { onAppTerminate(); });
    center.addObserver(this, std::string(platform::kApplicationDidReceiveMemoryWarningNotification),
                       nullptr, [this](const platform::Notification&) { onMemoryWarning(); });
    center.addObserver(this, kBRVPluginHandleOpenURLNotification, nullptr,
                       [this](const platform::Notification& n) { handleOpenURL(n); });
    center.addObserver(this, kBRVPluginHandleOpenURLWithAppSourceAndAnnotationNotification, nullptr,
                       [this](const platform::Notification& n) {
                           handleOpenURLWithApplicationSourceAndAnnotation(n);
                       });
    // Only resets of this plug-in's own web view concern it. Without a web view the filter would
    // read as "any sender", so such a plug-in does not observe resets at all.
    if (auto* view = webView()) {
        center.addObserver(this, kBRVPluginResetNotification, view,
                           [this](const platform::Notification&) { onReset(); });
    }
}

BRVPlugin::~BRVPlugin() {
    platform::NotificationCenter::defaultCenter().removeObserver(this);
}

const BRVPluginActions& BRVPlugin::actions() const {
    // One empty table shared by every class that does not override actions(); being static, the
    // returned reference stays valid for the program's lifetime.
    static const BRVPluginActions none;
    return none;
}

void BRVPlugin::dispose() {
    // Only the controller and delegate links are cleared; the engine link stays, so webView() can
    // still answer after dispose.
    viewController_.reset();
    commandDelegate_.reset();
}

platform::WebView* BRVPlugin::webView() const {
    auto engine = webViewEngine_.lock();
    // The address is of the engine's own view and is only meaningful while the engine lives; a
    // destroyed engine gives null.
    return engine ? &engine->engineWebView() : nullptr;
}

platform::ApplicationDelegate* BRVPlugin::appDelegate() const {
    // Null when no shared platform object exists, instead of reaching through a missing one.
    return platform::hasShared() ? platform::shared().application().delegate() : nullptr;
}

std::shared_ptr<BRVPlugin> BRVPluginFactories::create(
    const std::string& className, std::weak_ptr<BRVWebViewEngineProtocol> engine) const {
    auto it = factories_.find(className);
    // An unknown name gives null without calling any factory.
    return it == factories_.end() ? nullptr : it->second(std::move(engine));
}

BRVPluginFactories& BRVPluginFactories::shared() {
    static BRVPluginFactories factories;
    return factories;
}

}  // namespace brv
