/*
 * Runs the badgepush fixture program end to end and checks what leaves it: badge counts sent to
 * the dock over D-Bus, and push messages given to the brivane push command. LauncherEntryRecorder
 * subscribes to launcher-entry Update signals on a GLib main context of its own. Those signals are
 * handled only while waitFor iterates that context, and each is kept as one line of text that the
 * tests compare against. Each test starts a RunningProgram from a FixtureBundle in a temporary
 * home, waits for the page's E2E lines, stops it and checks its log. The badge test starts the
 * program twice in the same home.
 */
#include <gtest/gtest.h>

#include <gio/gio.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <mutex>

#include "Platform/GLibPtr.h"
#include "Platform/PushMessagingClient.h"
#include "ProgramRunner.h"

namespace brv::test {
namespace {
using platform::GObjectPtr;

// Records the launcher-entry Update signals on the test's private session bus.
class LauncherEntryRecorder {
public:
    LauncherEntryRecorder()
        : bus_(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)),
          context_(g_main_context_new()) {
        // The context is thread default only around the subscribe call, so the callback is
        // dispatched on context_ and runs only inside the iteration loops below, not on the
        // default loop.
        g_main_context_push_thread_default(context_);
        // With no session bus nothing is subscribed and subscription_ stays 0, so waitFor can only
        // time out.
        if (bus_) {
            subscription_ = g_dbus_connection_signal_subscribe(
                bus_.get(), nullptr, "com.canonical.Unity.LauncherEntry", "Update", nullptr,
                nullptr, G_DBUS_SIGNAL_FLAGS_NONE, &LauncherEntryRecorder::onSignal, this, nullptr);
        }
        g_main_context_pop_thread_default(context_);
    }
    ~LauncherEntryRecorder() {
        if (bus_) g_dbus_connection_signal_unsubscribe(bus_.get(), subscription_);
        // Runs off any dispatches still queued for this recorder before the context is released;
        // the unsubscribe above stops new ones.
        while (g_main_context_iteration(context_, FALSE)) {
        }
        g_main_context_unref(context_);
    }
    // True once an update equal to `text` ("uri count visible") arrived within `seconds`.
    bool waitFor(const std::string& text, double seconds) {
        // g_get_monotonic_time counts microseconds, so 10 seconds give a deadline 10,000,000
        // later.
        const gint64 deadline = g_get_monotonic_time() + static_cast<gint64>(seconds * 1e6);
        while (g_get_monotonic_time() < deadline) {
            while (g_main_context_iteration(context_, FALSE)) {
            }
            if (has(text)) return true;
            g_usleep(50000);
        }
        // One last check after the deadline, so an update that came during the final 50 ms sleep
        // still counts.
        return has(text);
    }
    std::string all() {
        std::lock_guard lock(mutex_);
        std::string out;
        for (const auto& u : updates_) out += u + "\n";
        return out;
    }

private:
    bool has(const std::string& text) {
        std::lock_guard lock(mutex_);
        for (const auto& u : updates_)
            if (u == text) return true;
        return false;
    }
    static void onSignal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                         GVariant* parameters, gpointer self) {
        const gchar* uri = nullptr;
        GVariant* properties = nullptr;
        // &s borrows the string from parameters, while @a{sv} returns a new reference, hence the
        // unref below.
        g_variant_get(parameters, "(&s@a{sv})", &uri, &properties);
        // These defaults stay when a property is missing, so such a signal is recorded with count
        // -1 and "hidden".
        gint64 count = -1;
        gboolean visible = FALSE;
        g_variant_lookup(properties, "count", "x", &count);
        g_variant_lookup(properties, "count-visible", "b", &visible);
        g_variant_unref(properties);
        auto* recorder = static_cast<LauncherEntryRecorder*>(self);
        // updates_ is read under the same lock by has() and all().
        std::lock_guard lock(recorder->mutex_);
        recorder->updates_.push_back(std::string(uri) + " " + std::to_string(count) + " " +
                                     (visible ? "visible" : "hidden"));
    }

    GObjectPtr<GDBusConnection> bus_;
    GMainContext* context_;
    guint subscription_ = 0;
    std::mutex mutex_;
    std::vector<std::string> updates_;
};

// The URI that the recorder puts as the first word of each update; the tests add the count and the
// visibility.
constexpr const char* kEntry = "application://brivane-org.brivane.e2e.badgepush.desktop";

TEST(BadgePushProgram, TheBadgeReachesTheDockAndSurvivesARestart) {
    FixtureBundle bundle("badgepush", {{"MODE", "badge"}});
    TempDir home;
    // Made before the program starts, so it is subscribed before the first update can be sent.
    LauncherEntryRecorder dock;
    {
        RunningProgram program(bundle.path(), home.path(), 60);
        // On a timeout the program is stopped for its log, and the test ends before it waits for
        // the dock.
        ASSERT_TRUE(program.waitForLine("E2E set 5")) << program.stop().text();
        EXPECT_TRUE(dock.waitFor(std::string(kEntry) + " 5 visible", 10)) << dock.all();
        auto run = program.stop();
        EXPECT_TRUE(run.has("E2E badge at start 0")) << run.text();
        EXPECT_TRUE(run.has("E2E config null")) << run.text();
    }
    // A new recorder for the second start, so the 5 it must see cannot be the one recorded during
    // the first run.
    LauncherEntryRecorder again;
    RunningProgram program(bundle.path(), home.path(), 60);
    ASSERT_TRUE(program.waitForLine("E2E kept"));
    auto run = program.stop();
    EXPECT_TRUE(run.has("E2E badge at start 5")) << run.text();
    EXPECT_TRUE(run.has(R"(E2E config {"clearOnOpen":true,"note":null})")) << run.text();
    // Shown again at start, with no page asking for it.
    EXPECT_TRUE(again.waitFor(std::string(kEntry) + " 5 visible", 1)) << again.all();
}

// brivane push: a message held while the application was not running arrives as the message it
// was started with; later ones go to the page at once.
TEST(BadgePushProgram, MessagesSentWithTheCommandReachThePage) {
    TempDir runtime;
    ::setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
    FixtureBundle bundle("badgepush", {{"MODE", "push"}});
    TempDir home;
    auto push = [](const std::string& json) {
        return runCommand({BRIVANE_PROGRAM, "push", "org.brivane.e2e.badgepush", json});
    };
    // Sent before the program runs, so the command can only report that it holds the message.
    auto held = push(R"({"aps":{"alert":"while away"}})");
    EXPECT_EQ(held.exitStatus, 0) << held.text();
    EXPECT_TRUE(
        held.has("org.brivane.e2e.badgepush is not running: the message is held for its "
                 "next start"))
        << held.text();
    RunningProgram program(bundle.path(), home.path(), 60);
    ASSERT_TRUE(program.waitForLine("E2E registered 32")) << program.stop().text();
    EXPECT_TRUE(program.waitForLine(R"(E2E background {"aps":{"alert":"while away"}})", 10));
    auto sent = push(R"({"kind":"data","n":1})");
    EXPECT_EQ(sent.exitStatus, 0) << sent.text();
    EXPECT_TRUE(program.waitForLine(R"(E2E message {"kind":"data","n":1})", 20));
    // A JSON array is not a message object, so the command must fail.
    auto bad = push("[1]");
    EXPECT_NE(bad.exitStatus, 0);

    // Idle connections on the application's socket hold up no sender: the message is delivered
    // and the sender hears so.
    std::vector<int> idle;
    for (int i = 0; i < 3; ++i) {
        // Three connections that send nothing and stay open while the next push is made.
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const auto path =
            platform::PushMessagingClient::socketPathFor("org.brivane.e2e.badgepush")->string();
        // address was zero-filled and at most the size of sun_path minus one byte is copied, so
        // the path keeps its NUL even if it is cut short.
        std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
        ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
        idle.push_back(fd);
    }
    auto despiteIdle = push(R"({"kind":"data","n":2})");
    EXPECT_EQ(despiteIdle.exitStatus, 0) << despiteIdle.text();
    EXPECT_TRUE(despiteIdle.has("Delivered to org.brivane.e2e.badgepush")) << despiteIdle.text();
    EXPECT_TRUE(program.waitForLine(R"(E2E message {"kind":"data","n":2})", 20));
    // Closed only after the message was seen, so they stayed open through the whole delivery.
    for (int fd : idle) ::close(fd);

    // An id no bundle can have is refused: nothing is sent, nothing held.
    auto invalid = runCommand({BRIVANE_PROGRAM, "push", "../../../x", R"({"kind":"data","n":3})"});
    EXPECT_NE(invalid.exitStatus, 0) << invalid.text();
    EXPECT_TRUE(
        invalid.has("brivane: the bundle id '../../../x' is not valid: use reverse-DNS "
                    "elements of letters, digits, '-' and '_' joined by '.', such as "
                    "org.example.app"))
        << invalid.text();
    // The refused id must not leave a held-message file either, although heldMessagePathFor still
    // returns a path for it.
    EXPECT_FALSE(
        std::filesystem::exists(*platform::PushMessagingClient::heldMessagePathFor("../../../x")));
    auto run = program.stop();
    EXPECT_TRUE(run.has("E2E token 64")) << run.text();
    EXPECT_FALSE(run.starting("FCM registration token: ").empty()) << run.text();
    ::unsetenv("XDG_RUNTIME_DIR");
}

}  // namespace
}  // namespace brv::test
