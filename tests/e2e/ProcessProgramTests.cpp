// WebKit's helper processes ending under the program: the page comes back after its process was
// killed, and loads go on after the network process was.
#include <gtest/gtest.h>

#include <glib.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "ProgramRunner.h"
#include "TestHTTPServer.h"

namespace brv::test {
namespace {

constexpr const char* kWebProcess = "WebKitWebProces";
constexpr const char* kNetworkProcess = "WebKitNetworkPr";

// The processes named, killed as the kernel would kill them; false when there were none.
bool killAll(const RunningProgram& program, const char* name) {
    auto pids = program.processesNamed(name);
    for (int pid : pids) ::kill(pid, SIGKILL);
    return !pids.empty();
}

// True once `line` was logged `times` times, polled for at most a minute.
bool waitForCount(const RunningProgram& program, const std::string& line, std::size_t times) {
    const gint64 deadline = g_get_monotonic_time() + 60 * G_USEC_PER_SEC;
    do {
        const std::string text = program.logSoFar();
        std::size_t count = 0;
        for (std::size_t at = text.find(line + "\n"); at != std::string::npos;
             at = text.find(line + "\n", at + 1)) {
            if (at == 0 || text[at - 1] == '\n') ++count;
        }
        if (count >= times) return true;
        g_usleep(100000);
    } while (g_get_monotonic_time() < deadline);
    return false;
}

// Push messages go through the command, to the application on the test's own runtime folder.
class ProcessProgram : public ::testing::Test {
protected:
    void SetUp() override { ::setenv("XDG_RUNTIME_DIR", runtime_.path().c_str(), 1); }
    void TearDown() override { ::unsetenv("XDG_RUNTIME_DIR"); }
    static ProgramRun push(const std::string& json) {
        return runCommand({BRIVANE_PROGRAM, "push", "org.brivane.e2e.processes", json});
    }

    TempDir runtime_;
    FixtureBundle bundle_{"processes"};
    TempDir home_;
};

TEST_F(ProcessProgram, AKilledWebProcessBringsThePageBackWithItsServicesAndMessages) {
    RunningProgram program(bundle_.path(), home_.path(), 120);
    ASSERT_TRUE(program.waitForLine("E2E ready kept")) << program.stop().text();
    ASSERT_TRUE(killAll(program, kWebProcess)) << program.stop().text();
    ASSERT_TRUE(program.waitForLine("Resetting plugins: the page's process ended."))
        << program.stop().text();
    // Sent while the page is gone: taken by the program, and given to the page that comes back.
    auto sent = push(R"({"while":"away"})");
    EXPECT_EQ(sent.exitStatus, 0) << sent.text();
    // The new page answers a service call, and gets the message it was sent meanwhile.
    EXPECT_TRUE(waitForCount(program, "E2E ready kept", 2)) << program.logSoFar();
    EXPECT_TRUE(program.waitForLine(R"(E2E message {"while":"away"})")) << program.logSoFar();
    auto later = push(R"({"n":2})");
    EXPECT_EQ(later.exitStatus, 0) << later.text();
    EXPECT_TRUE(program.waitForLine(R"(E2E message {"n":2})")) << program.logSoFar();
    auto run = program.stop();
    EXPECT_TRUE(run.has("GtkWebView: the web process ended (crashed)")) << run.text();
    EXPECT_EQ(run.count(R"(E2E message {"while":"away"})"), 1u) << run.text();
}

// A page whose process keeps ending is loaded again three times in a row; then the host's own
// error page is shown instead.
TEST_F(ProcessProgram, AWebProcessThatKeepsEndingEndsOnTheErrorPage) {
    RunningProgram program(bundle_.path(), home_.path(), 120);
    for (std::size_t shown = 1; shown <= 4; ++shown) {
        ASSERT_TRUE(waitForCount(program, "E2E ready kept", shown)) << program.stop().text();
        ASSERT_TRUE(killAll(program, kWebProcess)) << program.stop().text();
    }
    EXPECT_TRUE(
        program.waitForLine("The page's process ended (crashed) again: showing the error page"))
        << program.logSoFar();
    // Shown in the start page's place: four start pages and the error page finished loading.
    const std::string startPage =
        "file://" + std::filesystem::canonical(bundle_.path()).string() + "/www/index.html";
    EXPECT_TRUE(waitForCount(program, "Finished load of: " + startPage, 5)) << program.logSoFar();
    auto run = program.stop();
    EXPECT_EQ(run.count("E2E ready kept"), 4u) << run.text();
    EXPECT_EQ(
        run.starting("The page's process ended (crashed): loading the start page again").size(), 3u)
        << run.text();
}

TEST_F(ProcessProgram, AKilledNetworkProcessIsReplacedAndLoadsGoOn) {
    TestHTTPServer server([](const TestHTTPRequest&, TestHTTPConnection& c) {
        c.send(TestHTTPServer::response(200, "served", "Access-Control-Allow-Origin: *\r\n"));
    });
    RunningProgram program(bundle_.path(), home_.path(), 120);
    ASSERT_TRUE(program.waitForLine("E2E ready kept")) << program.stop().text();
    const auto before = program.processesNamed(kNetworkProcess);
    ASSERT_TRUE(killAll(program, kNetworkProcess)) << program.stop().text();
    auto sent = push(R"({"fetch":")" + server.url("/data") + R"("})");
    EXPECT_EQ(sent.exitStatus, 0) << sent.text();
    EXPECT_TRUE(program.waitForLine("E2E brvfile kept")) << program.logSoFar();
    EXPECT_TRUE(program.waitForLine("E2E http served")) << program.logSoFar();
    // A new one does the work.
    const auto after = program.processesNamed(kNetworkProcess);
    ASSERT_FALSE(after.empty());
    for (int pid : after) EXPECT_EQ(std::count(before.begin(), before.end(), pid), 0);
    auto run = program.stop();
    EXPECT_EQ(run.count("E2E ready kept"), 1u) << run.text();
}

}  // namespace
}  // namespace brv::test
