/*
 * Unit tests of the ZNTBackgroundMode plug-in on an in-memory platform. start() writes a bundle,
 * with or without appbeep.wav, installs the platform and builds the plug-in with no engine. It
 * makes a ScriptRecorder the command delegate and then initializes the plug-in. call() sends
 * "enable" or "disable" commands, app() and interrupt() drive background, foreground and
 * audio-interruption events, and take() reads what was recorded: command answers and the scripts
 * sent to the page, in the order they came. The assertions cover the audio setup, suspend
 * inhibitions, the state table of events, the behaviour without the sound file, release on
 * destruction, and how the web view engines are configured.
 */
#include <gtest/gtest.h>

#include "BRVHostNotifications.h"
#include "BRVUIWebViewEngine.h"
#include "BRVWKWebViewEngine.h"
#include "Platform/Application.h"
#include "ResultRecorder.h"
#include "TestSupport.h"
#include "ZNTBackgroundMode.h"

namespace brv::test {
namespace {
using namespace platform;

// Records the scripts a plug-in evaluates beside its results.
class ScriptRecorder : public ResultRecorder {
public:
    // Both overloads record the same "js "-prefixed line, so scripts land in the same list as
    // command answers and keep their order.
    void evalJs(const std::string& js) override { lines.push_back("js " + js); }
    void evalJs(const std::string& js, bool) override { lines.push_back("js " + js); }
};

// The exact recorded line for activation: the page's flag is set, its handler is called and the
// event is fired. kDeactivate is the same line with false and deactivate.
const std::string kActivate =
    "js brivane.plugins.backgroundMode._isActive=true;brivane.plugins.backgroundMode.onactivate();"
    "brivane.plugins.backgroundMode.fireEvent('activate');";
const std::string kDeactivate =
    "js brivane.plugins.backgroundMode._isActive=false;brivane.plugins.backgroundMode."
    "ondeactivate();brivane.plugins.backgroundMode.fireEvent('deactivate');";

class BackgroundMode : public PlatformTest {
protected:
    // Each test calls this first. With withSound false, appbeep.wav is not written and the plug-in
    // has no audio player.
    void start(bool withSound = true) {
        writeBundle("<widget/>");
        if (withSound) bundle_.write("appbeep.wav", "RIFF");
        platform_ = &installPlatform();
        // An empty weak pointer: the plug-in runs here with no engine at all.
        plugin_ = std::make_shared<ZNTBackgroundMode>(std::weak_ptr<BRVWebViewEngineProtocol>());
        plugin_->setCommandDelegate(recorder_);
        plugin_->pluginInitialize();
    }
    // Any action other than "enable" goes to disable; the command has no arguments and carries the
    // given callback id.
    void call(const std::string& action, const std::string& id) {
        auto command = std::make_shared<BRVInvokedUrlCommand>(boost::json::array{}, id,
                                                              "BackgroundMode", action);
        if (action == "enable") {
            plugin_->enable(command);
        } else {
            plugin_->disable(command);
        }
    }
    // Answers appear as the callback id, a number and the state, e.g. "BG1 1 true"; scripts appear
    // as their "js" lines.
    std::vector<std::string> take() { return recorder_->take(); }
    Application& app() { return platform_->application(); }
    // Posts the audio-session interruption notification with nothing attached.
    void interrupt() {
        NotificationCenter::defaultCenter().post(
            std::string(kAudioSessionInterruptionNotification));
    }

    // Owned by the installed platform; the fixture only reads it.
    memory::MemoryPlatform* platform_ = nullptr;
    std::shared_ptr<ScriptRecorder> recorder_ = std::make_shared<ScriptRecorder>();
    std::shared_ptr<ZNTBackgroundMode> plugin_;
};

TEST_F(BackgroundMode, SilentLoopInAMixingPlaybackSession) {
    start();
    auto* player = platform_->lastAudioPlayer();
    ASSERT_TRUE(player);
    // A volume of 0 with loops at -1 is the silent loop the test's name refers to.
    EXPECT_EQ(player->volume(), 0);
    EXPECT_EQ(player->loops(), -1);
    EXPECT_FALSE(player->isPlaying());  // enabling does not start it either
    EXPECT_TRUE(platform_->audioSession().playback());
    EXPECT_TRUE(platform_->audioSession().mixWithOthers());
    EXPECT_TRUE(platform_->audioSession().active());
}

// Every call is answered with the state; one that changes nothing changes nothing else either.
TEST_F(BackgroundMode, EnableAndDisableAnswerTheState) {
    start();
    call("enable", "BG1");
    call("enable", "BG2");
    // Repeated enables are each answered, and both report the state true.
    EXPECT_EQ(take(), (std::vector<std::string>{"BG1 1 true", "BG2 1 true"}));
    EXPECT_TRUE(plugin_->enabled());
    EXPECT_EQ(app().suspendInhibitions(), 1);  // held while enabled, once
    EXPECT_FALSE(platform_->lastAudioPlayer()->isPlaying());

    call("disable", "BG3");  // in front, not playing: no event
    call("disable", "BG4");
    EXPECT_EQ(take(), (std::vector<std::string>{"BG3 1 false", "BG4 1 false"}));
    EXPECT_EQ(app().suspendInhibitions(), 0);
}

// A page that has loaded hears the state, which the plug-in keeps across loads.
TEST_F(BackgroundMode, APageThatLoadedHearsTheState) {
    start();
    // The script is guarded, so a page without the library loaded skips the assignment instead of
    // failing; only the state at its end differs between loads.
    const std::string script =
        "js if(window.brivane&&brivane.plugins&&brivane.plugins."
        "backgroundMode)brivane.plugins.backgroundMode._enabled=";
    auto& center = NotificationCenter::defaultCenter();
    // Before any enable, a page load hears false.
    center.post(std::string(kBRVPageDidLoadNotification));
    EXPECT_EQ(take(), std::vector<std::string>{script + "false;"});
    call("enable", "BG1");
    take();
    center.post(std::string(kBRVPageDidLoadNotification));
    EXPECT_EQ(take(), std::vector<std::string>{script + "true;"});
    // The enabled state and the single inhibition it holds outlast the page load.
    EXPECT_EQ(app().suspendInhibitions(), 1);
}

// The state table: what entering the background, returning, "disable" and an interruption do in
// each state.
TEST_F(BackgroundMode, StateTable) {
    start();
    auto* player = platform_->lastAudioPlayer();
    // Disabled.
    app().didEnterBackground();
    // While disabled, going to the background and coming back send nothing and start no playback.
    EXPECT_TRUE(take().empty());
    EXPECT_FALSE(player->isPlaying());
    app().willEnterForeground();
    EXPECT_TRUE(take().empty());
    interrupt();
    EXPECT_EQ(take(), std::vector<std::string>{kDeactivate});  // even when disabled
    EXPECT_FALSE(player->isPlaying());

    // Enabled, in front.
    call("enable", "BG1");
    take();
    interrupt();
    // Enabled and in front, an interruption deactivates and then activates again, and it starts
    // playback even though the app is in front.
    EXPECT_EQ(take(), (std::vector<std::string>{kDeactivate, kActivate}));
    EXPECT_TRUE(player->isPlaying());
    app().willEnterForeground();
    // Coming to the front stops playback and deactivates.
    EXPECT_EQ(take(), std::vector<std::string>{kDeactivate});
    EXPECT_FALSE(player->isPlaying());

    // Enabled, in the background.
    app().didEnterBackground();
    EXPECT_EQ(take(), std::vector<std::string>{kActivate});
    EXPECT_TRUE(player->isPlaying());
    app().didEnterBackground();
    // A second background entry activates again; repeats are not filtered.
    EXPECT_EQ(take(), std::vector<std::string>{kActivate});
    interrupt();
    EXPECT_EQ(take(), (std::vector<std::string>{kDeactivate, kActivate}));
    EXPECT_TRUE(player->isPlaying());
    app().willEnterForeground();
    EXPECT_EQ(take(), std::vector<std::string>{kDeactivate});

    app().didEnterBackground();
    take();
    call("disable", "BG2");
    // Disabling while active sends the deactivate script before the answer, stops playback and
    // drops the inhibition.
    EXPECT_EQ(take(), (std::vector<std::string>{kDeactivate, "BG2 1 false"}));
    EXPECT_FALSE(player->isPlaying());
    EXPECT_EQ(app().suspendInhibitions(), 0);
}

TEST_F(BackgroundMode, WithoutTheSoundFileTheEventsStillCome) {
    start(false);
    // Without appbeep.wav no player exists, yet activation scripts are still sent.
    EXPECT_EQ(plugin_->audioPlayer(), nullptr);
    call("enable", "BG1");
    take();
    app().didEnterBackground();
    EXPECT_EQ(take(), std::vector<std::string>{kActivate});
    app().willEnterForeground();  // nothing played, so nothing stops
    EXPECT_TRUE(take().empty());
}

TEST_F(BackgroundMode, GoingAwayReleasesTheSession) {
    start();
    call("enable", "BG1");
    EXPECT_EQ(app().suspendInhibitions(), 1);
    // Dropping the fixture's pointer must give back the inhibition that enable took.
    plugin_.reset();
    EXPECT_EQ(app().suspendInhibitions(), 0);
}

// The class-level hook: where the pipelined engine can run, its web views keep running while
// hidden and play media without a gesture; the default engine's stay as the settings say.
TEST_F(BackgroundMode, ThePipelinedEngineKeepsRunningHiddenAndPlaysWithoutAGesture) {
    start();
    // Registers both engine classes so the factory below can create them by name.
    BRVUIWebViewEngine::registerClass();
    BRVWKWebViewEngine::registerClass();
    // The versions show a numeric comparison: "10.1" runs while "7.10" does not, and an empty
    // version string does not run.
    const struct {
        const char* systemVersion;
        bool runs;
    } versions[] = {{"12", true},   {"8.0", true},   {"8", true}, {"10.1", true},
                    {"7.1", false}, {"7.10", false}, {"", false}};
    for (const auto& v : versions) {
        platform_->application().setSystemVersion(v.systemVersion);
        EXPECT_EQ(ZNTBackgroundMode::isRunningWebKit(), v.runs) << v.systemVersion;
    }
    platform_->application().setSystemVersion("12");
    // Calling load twice must leave the same engine settings as calling it once.
    ZNTBackgroundMode::load();
    ZNTBackgroundMode::load();  // once or twice: the same

    const BRVPreferences settings;
    // Builds an engine by class name with an empty rect, applies the default preferences and
    // returns its web view's settings.
    auto configuration = [&](const std::string& engineClass) {
        auto engine = BRVWebViewEngineFactories::shared().create(engineClass, Rect{});
        engine->updateSettings(settings);
        return engine->engineWebView().settings();
    };
    const auto pipelined = configuration("BRVWKWebViewEngine");
    EXPECT_TRUE(pipelined.alwaysRunsAtForegroundPriority);
    EXPECT_FALSE(pipelined.mediaPlaybackRequiresUserAction);
    EXPECT_EQ(pipelined.allowsInlineMediaPlayback, false);  // the rest as the settings say
    const auto standard = configuration("BRVUIWebViewEngine");
    // The default engine keeps the preference defaults: it does not always run at foreground
    // priority, and media still needs a user action.
    EXPECT_FALSE(standard.alwaysRunsAtForegroundPriority);
    EXPECT_TRUE(standard.mediaPlaybackRequiresUserAction);
}

}  // namespace
}  // namespace brv::test
