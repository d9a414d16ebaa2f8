#include <gtest/gtest.h>

#include <glib.h>
#include <signal.h>
#include <sys/wait.h>
#include <boost/json.hpp>

#include <chrono>
#include <fstream>
#include <functional>
#include <limits>
#include <sstream>
#include <thread>

#include "ProgramRunner.h"

namespace brv::test {
namespace {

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

// A python3-dbusmock service on the test's private session bus, stopped with the object.
class MockService {
public:
    explicit MockService(std::vector<std::string> argv) {
        argv.insert(argv.begin(), {"/usr/bin/python3", "-m", "dbusmock"});
        std::vector<char*> raw;
        for (auto& a : argv) raw.push_back(a.data());
        raw.push_back(nullptr);
        g_spawn_async(
            nullptr, raw.data(), nullptr,
            static_cast<GSpawnFlags>(G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_STDOUT_TO_DEV_NULL),
            nullptr, nullptr, &pid_, nullptr);
    }
    ~MockService() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    MockService(const MockService&) = delete;
    MockService& operator=(const MockService&) = delete;

protected:
    // Waits up to 10 s for the service to answer.
    void waitUntil(const std::function<bool()>& ready) const {
        for (int i = 0; i < 100 && !ready(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }

private:
    GPid pid_ = -1;
};

// python3-dbusmock's notification server.
class NotificationServer : public MockService {
public:
    NotificationServer() : MockService({"--template", "notification_daemon"}) {
        waitUntil([this] { return running(); });
    }
    bool running() const {
        return commandOutput(serverCall("org.freedesktop.Notifications.GetServerInformation", {}))
                   .find("mock-notify") != std::string::npos;
    }
    // The arguments of every Notify call so far, as gdbus prints them.
    std::string notifyCalls() const {
        return commandOutput(serverCall("org.freedesktop.DBus.Mock.GetMethodCalls", {"Notify"}));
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
        commandOutput(serverCall("org.freedesktop.DBus.Mock.EmitSignal",
                                 {"org.freedesktop.Notifications", signal, signature, args}));
    }
};

// A small GeoClue2 (tests/fixtures/dbus/geoclue_mock.py) standing in for the system bus's: the
// program is pointed at the private bus through DBUS_SYSTEM_BUS_ADDRESS.
class GeoClueServer : public MockService {
public:
    GeoClueServer() : MockService({"--template", fixture("dbus/geoclue_mock.py").string()}) {
        waitUntil([] { return !call("org.freedesktop.GeoClue2.Manager.GetClient", {}).empty(); });
    }
    static void useForPrograms() {
        g_setenv("DBUS_SYSTEM_BUS_ADDRESS", g_getenv("DBUS_SESSION_BUS_ADDRESS"), TRUE);
    }
    // The device is now at this position.
    static void moveTo(double latitude, double longitude) {
        call("org.freedesktop.DBus.Mock.SetLocation",
             {std::to_string(latitude), std::to_string(longitude)});
    }
    // What the program set on its client.
    static std::string desktopId() {
        return commandOutput({"gdbus", "call", "--session", "--dest", "org.freedesktop.GeoClue2",
                              "--object-path", "/org/freedesktop/GeoClue2/Client/1", "--method",
                              "org.freedesktop.DBus.Properties.Get",
                              "org.freedesktop.GeoClue2.Client", "DesktopId"});
    }

private:
    static std::string call(const std::string& method, std::vector<std::string> args) {
        std::vector<std::string> argv{"gdbus",
                                      "call",
                                      "--session",
                                      "--dest",
                                      "org.freedesktop.GeoClue2",
                                      "--object-path",
                                      "/org/freedesktop/GeoClue2/Manager",
                                      "--method",
                                      method};
        argv.insert(argv.end(), args.begin(), args.end());
        return commandOutput(argv);
    }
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
    ASSERT_TRUE(program.waitForLine("E2E permission true")) << program.logSoFar();
    ASSERT_TRUE(server.waitForNotify("'Hello'", 30)) << server.notifyCalls() << program.logSoFar();
    const std::string calls = server.notifyCalls();
    EXPECT_NE(calls.find("'World'"), std::string::npos) << calls;
    EXPECT_NE(calls.find("['default', 'Open', 'yes', 'Yes']"), std::string::npos) << calls;
    EXPECT_TRUE(program.waitForLine("E2E event add id=1 queued=0")) << program.logSoFar();

    // A click sent by another connection than the server's is ignored.
    commandOutput({"gdbus", "emit", "--session", "--object-path", "/org/freedesktop/Notifications",
                   "--signal", "org.freedesktop.Notifications.ActionInvoked", "uint32 1",
                   "'default'"});
    EXPECT_FALSE(program.waitForLine("E2E event click id=1 queued=0", 3));
    // The server's own click reaches the page.
    server.emit("ActionInvoked", "us", "[<uint32 1>, <'default'>]");
    EXPECT_TRUE(program.waitForLine("E2E event click id=1 queued=0")) << program.logSoFar();
    auto run = program.stop();
    EXPECT_EQ(run.count("E2E event clear id=1 queued=0"), 1u) << run.text();
    EXPECT_EQ(run.count("E2E event click id=1 queued=0"), 1u) << run.text();
}

// A notification for later survives a kill; started again before it is due, the program fires it
// on time; one that came due while no program ran fires once at start-up. One test per case: each
// starts the program twice and waits for the trigger, which takes a loaded machine most of a
// test's time limit.
void expectALaterNotificationToSurviveAKill(bool missed) {
    NotificationServer server;
    ASSERT_TRUE(server.running());
    FixtureBundle bundle("notifications", {{"MODE", "later"}});
    FixtureBundle idle("notifications", {{"MODE", "idle"}});
    const std::string later = "'Later'";
    TempDir home;
    const auto store = home.path() / "Library/Notifications/pending.json";
    ProgramRun first;
    std::chrono::steady_clock::time_point scheduled;
    {
        RunningProgram program(bundle.path(), home.path(), 90);
        ASSERT_TRUE(program.waitForLine("E2E pending [2]")) << program.logSoFar();
        scheduled = std::chrono::steady_clock::now();  // due at most 10 s from here
        for (int i = 0; i < 50 && readFile(store).find("\"Later\"") == std::string::npos; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        ASSERT_NE(readFile(store).find("\"Later\""), std::string::npos) << program.logSoFar();
        EXPECT_EQ(std::filesystem::status(store).permissions() & std::filesystem::perms::all,
                  std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
        first = program.kill();
    }
    EXPECT_EQ(server.count(later), 0u) << first.text();
    if (missed) std::this_thread::sleep_until(scheduled + std::chrono::seconds(11));
    RunningProgram again(idle.path(), home.path(), 90);
    for (int i = 0; i < 400 && server.count(later) == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    const auto run = again.stop();
    EXPECT_EQ(server.count(later), 1u) << server.notifyCalls() << "\nfirst run:\n"
                                       << first.text() << "\nsecond run:\n"
                                       << run.text();
    EXPECT_EQ(readFile(store).find("\"Later\""), std::string::npos) << readFile(store);
}

TEST(NotificationProgram, ANotificationForLaterSurvivesAKillAndFiresOnTime) {
    expectALaterNotificationToSurviveAKill(false);
}

TEST(NotificationProgram, ANotificationDueWhileStoppedFiresOnceAtStartUp) {
    expectALaterNotificationToSurviveAKill(true);
}

// A location trigger fires when the device enters its region, not while it is already outside or
// when the first fix only tells where it is.
TEST(NotificationProgram, ALocationTriggerFiresWhenTheDeviceEntersItsRegion) {
    GeoClueServer::useForPrograms();
    NotificationServer server;
    GeoClueServer geoclue;
    ASSERT_TRUE(server.running());
    GeoClueServer::moveTo(48.8566, 2.3522);  // far away
    FixtureBundle bundle("notifications", {{"MODE", "region"}});
    TempDir home;
    RunningProgram program(bundle.path(), home.path(), 90);
    ASSERT_TRUE(program.waitForLine("E2E pending [4]"));
    // The program named itself to GeoClue (its agent decides by that name).
    for (int i = 0; i < 100 && GeoClueServer::desktopId().find("<''>") != std::string::npos; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_EQ(GeoClueServer::desktopId().find("<''>"), std::string::npos);
    GeoClueServer::moveTo(48.8570, 2.3530);  // still outside: nothing
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_EQ(server.count("'Arrived'"), 0u);

    GeoClueServer::moveTo(52.5201, 13.4051);  // inside the 200 m circle
    EXPECT_TRUE(server.waitForNotify("'Arrived'", 30)) << server.notifyCalls();
    GeoClueServer::moveTo(48.8566, 2.3522);
    GeoClueServer::moveTo(52.5201, 13.4051);  // single: it does not fire again
    std::this_thread::sleep_for(std::chrono::seconds(1));
    program.stop();
    EXPECT_EQ(server.count("'Arrived'"), 1u) << server.notifyCalls();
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

// A damaged entry of the store is skipped with one line and the others are kept; a damaged store
// is put aside with one line. Either way the program starts and the page works.
TEST(NotificationProgram, DamagedStoredNotificationsAreSkippedAndTheAppStarts) {
    FixtureBundle bundle("notifications", {{"MODE", "noserver"}});
    FixtureBundle idle("notifications", {{"MODE", "idle"}});
    TempDir home;
    const auto store = home.path() / "Library/Notifications/pending.json";
    {
        RunningProgram program(bundle.path(), home.path(), 90);
        ASSERT_TRUE(program.waitForLine("E2E pending [3]")) << program.logSoFar();
        for (int i = 0; i < 50 && readFile(store).find("\"Nobody\"") == std::string::npos; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        program.stop();
    }
    // Entries without a request, with a request of the wrong shape, and with dates or intervals
    // beyond the clock, around the sound one.
    auto stored = boost::json::parse(readFile(store)).as_object();
    auto& pending = stored.at("pending").as_array();
    ASSERT_EQ(pending.size(), 1u) << stored;
    const boost::json::value sound = pending[0];
    auto farDue = sound;
    farDue.as_object()["due"] = std::numeric_limits<std::int64_t>::max();
    auto zeroRepeat = sound;
    zeroRepeat.at_pointer("/request/trigger") = {
        {"kind", "interval"}, {"seconds", 0}, {"repeats", true}};
    pending = {{{"due", 5}}, 42, {{"request", "x"}}, sound, farDue, zeroRepeat};
    {
        std::ofstream out(store);
        out << boost::json::serialize(stored);
    }
    {
        RunningProgram program(idle.path(), home.path(), 90);
        EXPECT_TRUE(program.waitForLine("E2E pending [3]")) << program.logSoFar();
        auto run = program.stop();
        std::size_t aboutTheStore = 0;
        for (const auto& line : run.lines) aboutTheStore += line.find(store.string()) != line.npos;
        EXPECT_EQ(aboutTheStore, 1u) << run.text();
        EXPECT_TRUE(run.has("Notifications: 5 damaged entries of the store " + store.string() +
                            " skipped; 1 kept"))
            << run.text();
    }
    // The whole store damaged.
    {
        std::ofstream out(store);
        out << R"({"pending":[{"request":)";
    }
    RunningProgram program(idle.path(), home.path(), 90);
    EXPECT_TRUE(program.waitForLine("E2E pending []")) << program.logSoFar();
    auto run = program.stop();
    const auto lines = run.starting("Notifications: the store " + store.string());
    ASSERT_EQ(lines.size(), 1u) << run.text();
    EXPECT_NE(lines[0].find("is unreadable"), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("kept as " + store.string() + ".damaged"), std::string::npos)
        << lines[0];
    EXPECT_EQ(readFile(store.string() + ".damaged"), R"({"pending":[{"request":)");
}

}  // namespace
}  // namespace brv::test
