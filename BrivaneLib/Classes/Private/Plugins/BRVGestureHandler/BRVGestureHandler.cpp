/*
 * Installs a long-press recogniser on the web view at plug-in start-up, but only when the
 * "suppresseslongpressgesture" setting is true, and removes it from the web view when the plug-in
 * is destroyed. applyLongPressFix builds the recogniser, keeps a copy in lpgr_, then hands it to
 * the web view. A press that begins only logs a line.
 */
#include "BRVGestureHandler.h"

#include "BRVCommandDelegate.h"
#include "Platform/Log.h"

namespace brv {

BRVGestureHandler::~BRVGestureHandler() {
    // The recogniser belongs to this plug-in: it goes with it.
    if (lpgr_) {
        if (auto* view = webView()) view->setLongPressSwallower(std::nullopt);
    }
}

void BRVGestureHandler::registerClass() {
    BRVPluginFactories::shared().add<BRVGestureHandler>("BRVGestureHandler");
}

void BRVGestureHandler::pluginInitialize() {
    applyLongPressFix();
}

void BRVGestureHandler::applyLongPressFix() {
    auto delegate = commandDelegate();
    if (!delegate) return;
    const BRVPreferences& settings = delegate->settings();
    if (!settings.brivaneBoolSettingForKey("suppresseslongpressgesture", false)) return;

    platform::LongPressSwallower recogniser;
    recogniser.minimumPressDuration = 0.45f;
    recogniser.allowableMovement = 100;
    if (settings.brivaneBoolSettingForKey("suppresses3dtouchgesture", false)) {
        // Short enough to catch force presses too.
        recogniser.minimumPressDuration = 0.05f;
    }
    // The callback holds only a weak pointer, so the web view's copy of the recogniser does not
    // keep the plug-in alive, and a press after the plug-in is gone does nothing.
    std::weak_ptr<BRVPlugin> weakSelf = weak_from_this();
    recogniser.began = [weakSelf] {
        if (auto self = weakSelf.lock())
            static_cast<BRVGestureHandler&>(*self).handleLongPressGestures();
    };
    // lpgr_ is set before the web view check, so it holds a recogniser even when no view is found.
    lpgr_ = recogniser;

    platform::WebView* view = webView();
    if (!view) {
        platform::log("No webview subviews found, not applying the longpress fix.");
        return;
    }
    view->setLongPressSwallower(recogniser);
}

void BRVGestureHandler::handleLongPressGestures() {
    platform::log("Ignoring a longpress in order to suppress the magnifying glass.");
}

}  // namespace brv
