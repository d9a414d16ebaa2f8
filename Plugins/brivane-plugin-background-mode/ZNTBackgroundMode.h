#pragma once
// Keeps the application running in the background while the page has enabled it: the session is
// kept from suspending or idling while enabled, and on entering the background a silent sound
// (the bundle's "appbeep.wav") loops at volume 0 until the application returns. The page hears
// "activate" and "deactivate" through brivane.plugins.backgroundMode.
#include <memory>
#include <string>

#include "BRVPlugin.h"
#include "Platform/AudioPlayer.h"

namespace brv {

class ZNTBackgroundMode : public BRVPlugin {
public:
    using BRVPlugin::BRVPlugin;
    ~ZNTBackgroundMode() override;

    std::string className() const override { return "ZNTBackgroundMode"; }
    const BRVPluginActions& actions() const override;
    // Registers the plug-in class and runs its class-level load.
    static void registerClass();

    // Class-level, once, before any instance: when the pipelined engine can run here, its web
    // views keep their content running while hidden and play media without a user gesture.
    static void load();
    // The system is one the pipelined engine runs on (version 8.0 or later, numerically) and
    // that engine's class is registered.
    static bool isRunningWebKit();
    // The name of the configuration flag that keeps web content running at foreground priority.
    static std::string wkProperty();
    static void swizzleWKWebViewEngine();

    void pluginInitialize() override;
    void dispose() override;
    void enable(const BRVCommandPtr& command);
    void disable(const BRVCommandPtr& command);

    void keepAwake();
    void stopKeepingAwake();
    void handleAudioSessionInterruption();
    void fireEvent(const std::string& event);
    // The script fireEvent evaluates.
    static std::string eventScript(const std::string& event);

    bool enabled() const { return enabled_; }
    platform::AudioPlayer* audioPlayer() const { return audioPlayer_.get(); }

private:
    void observeLifeCycle();
    void configureAudioPlayer();
    void configureAudioSession();
    void execCallback(const BRVCommandPtr& command);
    void tellPageTheState();
    void releaseInhibit();

    std::unique_ptr<platform::AudioPlayer> audioPlayer_;
    bool enabled_ = false;
    unsigned inhibitCookie_ = 0;
    bool inhibiting_ = false;
};

}  // namespace brv
