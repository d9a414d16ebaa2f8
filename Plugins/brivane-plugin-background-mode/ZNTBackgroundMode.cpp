/*
 * Keeps the application alive in the background while the page has enabled it. enable takes a
 * suspend inhibition from the application. Entering the background plays the silent looping player
 * and sends "activate"; returning to the foreground pauses it with "deactivate". At class load,
 * the pipelined engine's configuration is wrapped to set two web-view flags. enabled_ is the one
 * state the page hears, in every action reply and again after each page load.
 */
#include "ZNTBackgroundMode.h"

#include <cctype>
#include <string_view>

#include "BRVBase64.h"
#include "BRVHostNotifications.h"
#include "BRVPluginResult.h"
#include "BRVWebViewEngineProtocol.h"
#include "Platform/Application.h"
#include "Platform/Platform.h"

namespace brv {
namespace {
constexpr const char* kPageObject = "brivane.plugins.backgroundMode";
constexpr const char* kInhibitReason = "The application runs in the background";
constexpr const char* kPipelinedEngine = "BRVWKWebViewEngine";

// Compares dotted version numbers part by part as numbers ("10.1" after "8.0"; missing parts
// are 0; the digits a part starts with are its number).
int compareVersions(std::string_view a, std::string_view b) {
    // Reads the leading digits of the current part, then drops everything up to and including the
    // next dot. Text between the digits and the dot is ignored, so "8a.1" reads as 8 then 1. With
    // no dot left the text empties, and every later part reads as 0.
    auto next = [](std::string_view& text) {
        unsigned long value = 0;
        std::size_t i = 0;
        while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
            value = value * 10 + static_cast<unsigned long>(text[i] - '0');
            ++i;
        }
        auto dot = text.find('.');
        text = dot == std::string_view::npos ? std::string_view() : text.substr(dot + 1);
        return value;
    };
    // Runs until both sides are used up, and the shorter side reads zeros, so "8" equals "8.0.0".
    // "10.1" against "8.0" stops at the first part, where 10 > 8, and returns 1.
    while (!a.empty() || !b.empty()) {
        auto x = next(a);
        auto y = next(b);
        if (x != y) return x < y ? -1 : 1;
    }
    return 0;
}
}  // namespace

ZNTBackgroundMode::~ZNTBackgroundMode() {
    platform::NotificationCenter::defaultCenter().removeObserver(this);
    releaseInhibit();
}

void ZNTBackgroundMode::registerClass() {
    BRVPluginFactories::shared().add<ZNTBackgroundMode>("ZNTBackgroundMode");
    load();
}

void ZNTBackgroundMode::load() {
    if (isRunningWebKit()) swizzleWKWebViewEngine();
}

bool ZNTBackgroundMode::isRunningWebKit() {
    // shared() is reached only when hasShared() is true.
    return platform::hasShared() &&
           compareVersions(platform::shared().application().systemVersion(), "8.0") >= 0 &&
           BRVWebViewEngineFactories::shared().contains(kPipelinedEngine);
}

std::string ZNTBackgroundMode::wkProperty() {
    auto name = brv_base64Decode("X2Fsd2F5c1J1bnNBdEZvcmVncm91bmRQcmlvcml0eQ==");
    return name ? std::string(name->begin(), name->end()) : std::string();
}

void ZNTBackgroundMode::swizzleWKWebViewEngine() {
    // The engine makes its configuration as it always does; this runs on what it made.
    BRVWebViewEngineFactories::shared().wrapConfiguration(
        kPipelinedEngine, "ZNTBackgroundMode",
        [property = wkProperty()](platform::WebViewSettings& configuration) {
            // The name is computed once, when the wrapper is made, and captured. Each flag is
            // changed only when flagNamed finds one under that name.
            if (bool* flag = configuration.flagNamed(property)) *flag = true;
            if (bool* flag = configuration.flagNamed("_requiresUserActionForMediaPlayback")) {
                *flag = false;
            }
        });
}

const BRVPluginActions& ZNTBackgroundMode::actions() const {
    static const BRVPluginActions table = BRVPluginActions()
                                              .add("enable", &ZNTBackgroundMode::enable)
                                              .add("disable", &ZNTBackgroundMode::disable);
    return table;
}

void ZNTBackgroundMode::pluginInitialize() {
    // Starts disabled; the player and the session are set up before the observers that use them
    // are added.
    enabled_ = false;
    configureAudioPlayer();
    configureAudioSession();
    observeLifeCycle();
}

void ZNTBackgroundMode::dispose() {
    releaseInhibit();
    BRVPlugin::dispose();
}

void ZNTBackgroundMode::observeLifeCycle() {
    auto& center = platform::NotificationCenter::defaultCenter();
    center.addObserver(this, std::string(platform::kApplicationDidEnterBackgroundNotification),
                       nullptr, [this](const platform::Notification&) { keepAwake(); });
    center.addObserver(this, std::string(platform::kApplicationWillEnterForegroundNotification),
                       nullptr, [this](const platform::Notification&) { stopKeepingAwake(); });
    center.addObserver(this, std::string(platform::kAudioSessionInterruptionNotification), nullptr,
                       [this](const platform::Notification&) { handleAudioSessionInterruption(); });
    // A page that loads starts with a library that knows nothing: it hears the state kept here.
    center.addObserver(this, kBRVPageDidLoadNotification, nullptr,
                       [this](const platform::Notification&) { tellPageTheState(); });
}

void ZNTBackgroundMode::tellPageTheState() {
    if (auto delegate = commandDelegate()) {
        // The guard makes the script do nothing when the page's library has not defined the object
        // yet.
        delegate->evalJs(std::string("if(window.brivane&&brivane.plugins&&") + kPageObject + ")" +
                         kPageObject + "._enabled=" + (enabled_ ? "true" : "false") + ";");
    }
}

void ZNTBackgroundMode::configureAudioPlayer() {
    // Without the sound file the player is missing: the page still hears "activate", but
    // nothing plays.
    auto file = platform::shared().mainBundle().pathForResource("appbeep", "wav");
    audioPlayer_ = file ? platform::shared().createAudioPlayer(*file) : nullptr;
    if (!audioPlayer_) return;
    audioPlayer_->setVolume(0);
    audioPlayer_->setNumberOfLoops(-1);
}

void ZNTBackgroundMode::configureAudioSession() {
    auto& session = platform::shared().audioSession();
    session.setActive(false);
    session.setCategoryPlayback(true);
    session.setActive(true);
}

// Every call is answered with the state, a call that changes nothing too: the page's library
// may have started afresh since the state was set.
void ZNTBackgroundMode::enable(const BRVCommandPtr& command) {
    if (!enabled_) {
        enabled_ = true;
        // inhibiting_ keeps at most one cookie at a time; a later enable takes a new one only
        // after releaseInhibit has cleared the flag.
        if (!inhibiting_) {
            inhibiting_ = true;
            inhibitCookie_ = platform::shared().application().inhibitSuspend(kInhibitReason);
        }
    }
    execCallback(command);
}

void ZNTBackgroundMode::disable(const BRVCommandPtr& command) {
    if (enabled_) {
        enabled_ = false;
        // The player is stopped first, so the page hears "deactivate" if it was playing; then the
        // inhibition is dropped.
        stopKeepingAwake();
        releaseInhibit();
    }
    execCallback(command);
}

void ZNTBackgroundMode::releaseInhibit() {
    if (!inhibiting_) return;
    inhibiting_ = false;
    // The platform may already be gone when the destructor runs; the flag and the cookie are reset
    // either way.
    if (platform::hasShared()) {
        platform::shared().application().uninhibitSuspend(inhibitCookie_);
    }
    inhibitCookie_ = 0;
}

void ZNTBackgroundMode::keepAwake() {
    // Entering the background while disabled does nothing: no sound and no event.
    if (!enabled_) return;
    if (audioPlayer_) audioPlayer_->play();
    fireEvent("activate");
}

void ZNTBackgroundMode::stopKeepingAwake() {
    // "deactivate" is sent only when a player exists and is playing, so a foreground return while
    // disabled stays silent to the page.
    if (audioPlayer_ && audioPlayer_->isPlaying()) fireEvent("deactivate");
    if (audioPlayer_) audioPlayer_->pause();
}

void ZNTBackgroundMode::handleAudioSessionInterruption() {
    // After an interruption the page always hears "deactivate"; keepAwake then restarts playback
    // and sends "activate", but only when enabled.
    fireEvent("deactivate");
    keepAwake();
}

void ZNTBackgroundMode::execCallback(const BRVCommandPtr& command) {
    if (auto delegate = commandDelegate()) {
        delegate->sendPluginResult(
            BRVPluginResult::resultWithStatusMessageAsBool(PluginResultStatus::Ok, enabled_),
            command->callbackId());
    }
}

std::string ZNTBackgroundMode::eventScript(const std::string& event) {
    // The event names are this plug-in's own ("activate", "deactivate"), never page text.
    const std::string active = event == "activate" ? "true" : "false";
    // For "activate" this builds
    // brivane.plugins.backgroundMode._isActive=true;brivane.plugins.backgroundMode.onactivate();brivane.plugins.backgroundMode.fireEvent('activate');
    return std::string(kPageObject) + "._isActive=" + active + ";" + kPageObject + ".on" + event +
           "();" + kPageObject + ".fireEvent('" + event + "');";
}

void ZNTBackgroundMode::fireEvent(const std::string& event) {
    if (auto delegate = commandDelegate()) delegate->evalJs(eventScript(event));
}

}  // namespace brv
