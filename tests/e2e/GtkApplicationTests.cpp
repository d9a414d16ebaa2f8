// The application object: launch, life events following the window, quitting and termination.
#include <csignal>
#include <set>

#include "GtkTestSupport.h"
#include "Platform/NotificationCenter.h"

namespace brv::test {
namespace {
using namespace platform;
using gtk::GtkApp;

// Valid, readable, and one per exact bundle id: ids that read alike never share one.
TEST(GtkAppId, BundleIdsBecomeDistinctValidApplicationIds) {
    // Each bundle id is paired with the prefix its application id must start with. Only that
    // prefix is checked, so whatever follows it is free to keep alike-reading ids apart: "a b.c"
    // and "a_b.c" both start with "a_b.c." yet must still differ.
    struct Case {
        const char* bundleId;
        const char* readable;
    };
    const Case cases[] = {
        {"org.example.app", "org.example.app."},
        {"a b.c", "a_b.c."},
        {"a_b.c", "a_b.c."},
        {"com.1up.game", "com._1up.game."},
        {"", "App."},
        {"...", "App."},
        {"io.ünï.cödé", "io.__n__.c__d__."},
        {"hello", "hello."},
        {"org.brivane.hello", "org.brivane.hello."},
        {"x.y", "x.y."},
    };
    // Every id is collected here, so an id produced a second time fails the insert and the
    // uniqueness check.
    std::set<std::string> seen;
    for (const auto& c : cases) {
        const std::string id = GtkApp::applicationIdFor(c.bundleId);
        // rfind with position 0 returns 0 only when the id begins with the readable prefix.
        EXPECT_EQ(id.rfind(c.readable, 0), 0u) << c.bundleId << " -> " << id;
        EXPECT_TRUE(g_application_id_is_valid(id.c_str())) << id;
        EXPECT_TRUE(seen.insert(id).second) << "shared: " << id;
        EXPECT_EQ(GtkApp::applicationIdFor(c.bundleId), id);  // stable
    }
    // A 300-character element is too long to keep as it is, so only validity is checked here, not
    // a prefix.
    const std::string longId = std::string(300, 'a') + ".b";
    EXPECT_TRUE(g_application_id_is_valid(GtkApp::applicationIdFor(longId).c_str()));
}

// A delegate that shows a window at launch, then plays a script of steps on the clock.
class ScriptedDelegate : public ApplicationDelegate {
public:
    explicit ScriptedDelegate(gtk::GtkPlatform& platform) : platform_(platform) {}
    // The launch URL is recorded as "" when absent. The 320x240 window is shown before onLaunch
    // runs, so steps scheduled there can reach it through gtkWindow().
    bool didFinishLaunchingWithOptions(const LaunchOptions& options) override {
        launchedWith = options.url.value_or("");
        // createWindow hands back a generic window; releasing it and casting moves ownership into
        // a GtkAppWindow pointer.
        window_.reset(
            static_cast<gtk::GtkAppWindow*>(platform_.createWindow({0, 0, 320, 240}).release()));
        window_->makeKeyAndVisible();
        if (onLaunch) onLaunch();
        return true;
    }
    Window* window() const override { return window_.get(); }
    gtk::GtkAppWindow& gtkWindow() { return *window_; }

    std::function<void()> onLaunch;
    std::string launchedWith;

private:
    gtk::GtkPlatform& platform_;
    std::unique_ptr<gtk::GtkAppWindow> window_;
};

class AppTest : public GtkTest {
protected:
    void SetUp() override {
        GtkTest::SetUp();
        for (auto name :
             {kApplicationDidBecomeActiveNotification, kApplicationWillResignActiveNotification,
              kApplicationDidEnterBackgroundNotification,
              kApplicationWillEnterForegroundNotification, kApplicationWillTerminateNotification}) {
            // Each of the five lifecycle notifications appends its name to events in arrival
            // order, so the tests can check the sequence.
            NotificationCenter::defaultCenter().addObserver(
                this, std::string(name), nullptr,
                [this](const Notification& n) { events.push_back(n.name); });
        }
    }
    void TearDown() override {
        // The observers' lambdas capture this, so they are removed before the fixture and platform
        // go away.
        NotificationCenter::defaultCenter().removeObserver(this);
        GtkTest::TearDown();
    }
    // Runs `step` after `delay` on the platform clock.
    void at(std::chrono::milliseconds delay, std::function<void()> step) {
        platform().clock().after(delay, std::move(step));
    }
    std::vector<std::string> events;
};

// The window is hidden at 100 ms, presented again at 200 ms, and the app quits with status 3 at
// 400 ms; run returns the status passed to quit.
TEST_F(AppTest, HidingAndShowingTheWindowMovesBetweenBackgroundAndForeground) {
    ScriptedDelegate delegate(platform());
    auto& app = platform().application();
    delegate.onLaunch = [&] {
        at(100ms,
           [&] { gtk_widget_set_visible(GTK_WIDGET(delegate.gtkWindow().gtkWindow()), FALSE); });
        at(200ms, [&] { gtk_window_present(delegate.gtkWindow().gtkWindow()); });
        at(400ms, [&] { app.quit(3); });
    };
    LaunchOptions options;
    options.url = "brivane://start";
    EXPECT_EQ(app.run(delegate, options), 3);
    EXPECT_EQ(delegate.launchedWith, "brivane://start");
    // Asserting at least four events makes the indexing below safe; any later events are not
    // checked.
    ASSERT_GE(events.size(), 4u);
    EXPECT_EQ(events[0], kApplicationDidBecomeActiveNotification);
    EXPECT_EQ(events[1], kApplicationWillResignActiveNotification);
    EXPECT_EQ(events[2], kApplicationDidEnterBackgroundNotification);
    EXPECT_EQ(events[3], kApplicationWillEnterForegroundNotification);
    EXPECT_FALSE(app.running());
}

// Both termination paths run in turn. The 5 s timer is a fallback quit with status 9, so a missed
// termination ends run with 9 instead of hanging. It is cancelled after each run so it cannot fire
// during the next iteration.
TEST_F(AppTest, SigtermAndCloseRequestTerminateWithStatusZero) {
    TimerId bound = 0;
    for (bool bySignal : {true, false}) {
        events.clear();
        ScriptedDelegate delegate(platform());
        delegate.onLaunch = [&] {
            at(50ms, [&] {
                if (bySignal) {
                    std::raise(SIGTERM);
                } else {
                    gtk_window_close(delegate.gtkWindow().gtkWindow());
                }
            });
            bound = platform().clock().after(5s, [&] { platform().application().quit(9); });
        };
        EXPECT_EQ(platform().application().run(delegate, {}), 0) << bySignal;
        platform().clock().cancel(bound);
        ASSERT_FALSE(events.empty());
        // Termination must be announced last and only once, whether it came from the signal or the
        // close request.
        EXPECT_EQ(events.back(), kApplicationWillTerminateNotification) << bySignal;
        EXPECT_EQ(std::count(events.begin(), events.end(),
                             std::string(kApplicationWillTerminateNotification)),
                  1);
    }
}

TEST_F(AppTest, DescribesTheSystem) {
    auto& app = platform().application();
    EXPECT_FALSE(app.systemVersion().empty());
    EXPECT_EQ(app.multitaskingSupported(), true);
    const Rect screen = app.screenBounds();
    EXPECT_GT(screen.width, 0);
    EXPECT_GT(screen.height, 0);
}

}  // namespace
}  // namespace brv::test
