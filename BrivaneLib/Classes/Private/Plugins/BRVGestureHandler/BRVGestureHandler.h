#pragma once
// Takes long presses (and, when asked, short force presses) away from the page, so that the web
// view shows no magnifier or callout. Acts at start-up when the preference
// "SuppressesLongPressGesture" is true.
#include <optional>

#include "BRVPlugin.h"
#include "Platform/WebView.h"

namespace brv {

class BRVGestureHandler : public BRVPlugin {
public:
    using BRVPlugin::BRVPlugin;
    ~BRVGestureHandler() override;

    std::string className() const override { return "BRVGestureHandler"; }
    static void registerClass();

    void pluginInitialize() override;
    void applyLongPressFix();
    // The recogniser's press has just begun.
    void handleLongPressGestures();

    // The recogniser given to the web view; none when the feature is off.
    const std::optional<platform::LongPressSwallower>& lpgr() const { return lpgr_; }

private:
    std::optional<platform::LongPressSwallower> lpgr_;
};

}  // namespace brv
