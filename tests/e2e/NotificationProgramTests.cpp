#include <gtest/gtest.h>

#include <glib.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "ProgramRunner.h"

namespace brv::test {
namespace {

// Standard output of a command.
std::string output(const std::vector<std::string>& argv) {
    return commandOutput(argv);
}

std::vector<std::string> serverCall(const std::string& method, std::vector<std::string> args) {
    std::vector<std::string> argv{"gdbus",
                                  "call",
                                  "--session",
                                  "--dest",
                                  "org.freedesktop.Notifications",
                                  "--object-path",
                                  "/org/freedesktop/Notifications",
                                  "--method",
                                  method};
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
}

// python3-dbusmock's notification server on the test's private session bus.
class NotificationServer {
public:
    NotificationServer() : server_("notification_daemon", [this] { return running(); }) {}
    bool running() const {
        return output(serverCall("org.freedesktop.Notifications.GetServerInformation", {}))
                   .find("mock-notify") != std::string::npos;
    }
    // The arguments of every Notify call so far, as gdbus prints them.
    std::string notifyCalls() const {
        return output(serverCall("org.freedesktop.DBus.Mock.GetMethodCalls", {"Notify"}));
    }
    bool waitForNotify(const std::string& text, double seconds) const {
        for (int i = 0; i < seconds * 10; ++i) {
            if (notifyCalls().find(text) != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }
    std::size_t count(const std::string& text) const {
        const std::string calls = notifyCalls();
        std::size_t n = 0;
        for (auto at = calls.find(text); at != std::string::npos; at = calls.find(text, at + 1))
            ++n;
        return n;
    }
    void emit(const std::string& signal, const std::string& signature, const std::string& args) {
        output(serverCall("org.freedesktop.DBus.Mock.EmitSignal",
                          {"org.freedesktop.Notifications", signal, signature, args}));
    }

private:
    DBusMockServer server_;
};

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(NotificationProgram, AScheduledNotificationIsShownAndItsClickReachesThePage) {
    NotificationServer server;
    ASSERT_TRUE(server.running());
    FixtureBundle bundle("notifications", {{"MODE", "now"}});
    TempDir home;
    RunningProgram program(bundle.path(), home.path(), 90);
    ASSERT_TRUE(program.waitForLine("E2E permission true"));
    ASSERT_TRUE(server.waitForNotify("'Hello'", 30)) << server.notifyCalls();
    const std::string calls = server.notifyCalls();
    EXPECT_NE(calls.find("'World'"), std::string::npos) << calls;
    EXPECT_NE(calls.find("['default', 'Open', 'yes', 'Yes']"), std::string::npos) << calls;
    EXPECT_TRUE(program.waitForLine("E2E event add id=1 queued=0"));

    // A click sent by another connection than the server's is ignored.
    output({"gdbus", "emit", "--session", "--object-path", "/org/freedesktop/Notifications",
            "--signal", "org.freedesktop.Notifications.ActionInvoked", "uint32 1", "'default'"});
    EXPECT_FALSE(program.waitForLine("E2E event click id=1 queued=0", 3));
    // The server's own click reaches the page.
    server.emit("ActionInvoked", "us", "[<uint32 1>, <'default'>]");
    EXPECT_TRUE(program.waitForLine("E2E event click id=1 queued=0"));
    auto run = program.stop();
    EXPECT_EQ(run.count("E2E event clear id=1 queued=0"), 1u) << run.text();
    EXPECT_EQ(run.count("E2E event click id=1 queued=0"), 1u) << run.text();
}

// A notification for later survives a kill; started again before it is due, the program fires it
// on time; one that came due while no program ran fires once at start-up.
TEST(NotificationProgram, ANotificationForLaterSurvivesAKill) {
    NotificationServer server;
    ASSERT_TRUE(server.running());
    FixtureBundle bundle("notifications", {{"MODE", "later"}});
    FixtureBundle idle("notifications", {{"MODE", "idle"}});
    const std::string later = "'Later'";
    for (bool missed : {false, true}) {
        SCOPED_TRACE(missed ? "due while stopped" : "due after the restart");
        TempDir home;
        const auto store = home.path() / "Library/Notifications/pending.json";
        const std::size_t shownBefore = server.count(later);
        {
            RunningProgram program(bundle.path(), home.path(), 90);
            ASSERT_TRUE(program.waitForLine("E2E pending [2]"));
            for (int i = 0; i < 50 && readFile(store).find("\"Later\"") == std::string::npos; ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
            ASSERT_NE(readFile(store).find("\"Later\""), std::string::npos);
            EXPECT_EQ(std::filesystem::status(store).permissions() & std::filesystem::perms::all,
                      std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
            program.kill();
        }
        EXPECT_EQ(server.count(later), shownBefore);
        if (missed) std::this_thread::sleep_for(std::chrono::seconds(11));
        RunningProgram again(idle.path(), home.path(), 90);
        for (int i = 0; i < 400 && server.count(later) == shownBefore; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        EXPECT_EQ(server.count(later), shownBefore + 1) << server.notifyCalls();
        again.stop();
        EXPECT_EQ(readFile(store).find("\"Later\""), std::string::npos) << readFile(store);
    }
}

TEST(NotificationProgram, WithoutAServerThePageIsAnsweredAndRequestsAreKept) {
    FixtureBundle bundle("notifications", {{"MODE", "noserver"}});
    TempDir home;
    RunningProgram program(bundle.path(), home.path(), 90);
    EXPECT_TRUE(program.waitForLine("E2E pending [3]"));
    auto run = program.stop();
    EXPECT_TRUE(run.has("E2E permission false")) << run.text();
    EXPECT_TRUE(run.has("E2E scheduled false")) << run.text();
    EXPECT_FALSE(run.starting("Notifications: no notification server owns").empty()) << run.text();
}

}  // namespace
}  // namespace brv::test
