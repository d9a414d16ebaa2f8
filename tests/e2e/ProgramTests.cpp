// The real brivane program on fixture bundles, under Xvfb.
#include <arpa/inet.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#include "ProgramRunner.h"

namespace brv::test {
namespace fs = std::filesystem;
namespace {

// A port on 127.0.0.1 that nothing listens on.
int closedPort() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    close(fd);
    return ntohs(addr.sin_port);
}

TEST(Program, StartsTheExampleAndLogsItsStartUpLines) {
    TempDir home;
    RunningProgram program(fs::path(BRIVANE_EXAMPLES) / "hello", home.path(), 90);
    EXPECT_TRUE(program.waitForPrefix("Finished load of: "));
    auto run = program.stop();
    EXPECT_EQ(run.exitStatus, 0) << run.text();
    EXPECT_TRUE(run.has("Tolvex Brivane native platform version 4.5.3 is starting.")) << run.text();
    EXPECT_TRUE(run.has("Multi-tasking -> Device: YES, App: YES")) << run.text();
}

TEST(Program, MissingConfigurationStopsWithTheFatalMessage) {
    TempDir bundle, home;
    bundle.write("www/index.html", "<html></html>");
    auto run = runProgram(bundle.path(), home.path(), 5);
    EXPECT_NE(run.exitStatus, 0);
    EXPECT_TRUE(run.has("ERROR: config.xml not found in the main bundle!")) << run.text();
}

// A screenshot that cannot be written fails the run, so a script that asked for it notices.
TEST(Program, AScreenshotThatCannotBeWrittenFailsTheRun) {
    FixtureBundle bundle("bridge", {{"START", "index.html"}});
    TempDir home;
    auto run = runProgram(bundle.path(), home.path(), 8,
                          {"--screenshot", (home.path() / "missing" / "x.png").string()});
    EXPECT_EQ(run.exitStatus, 1) << run.text();
    EXPECT_EQ(run.starting("brivane: could not write the screenshot ").size(), 1u) << run.text();
}

TEST(Program, PageCallsDeviceAndTheIdentifierSurvivesARestart) {
    FixtureBundle bundle("bridge", {{"START", "index.html"}});
    TempDir home;
    RunningProgram firstProgram(bundle.path(), home.path(), 90);
    EXPECT_TRUE(firstProgram.waitForLine("E2E burst answered at index.html"));
    EXPECT_TRUE(firstProgram.waitForPrefix("E2E device "));
    auto first = firstProgram.stop();
    auto device = first.starting("E2E device ");
    ASSERT_EQ(device.size(), 1u) << first.text();
    EXPECT_NE(device[0].find("keys=brivane,isVirtual,manufacturer,model,platform,uuid,version "),
              std::string::npos)
        << device[0];
    EXPECT_NE(device[0].find(" brivane=\"4.5.3\" isVirtual=false"), std::string::npos) << device[0];
    // Fifty commands came through "qix" signals and their answers; none became a page load.
    EXPECT_TRUE(first.has("E2E burst answered at index.html")) << first.text();
    EXPECT_EQ(first.count("Resetting plugins due to page load."), 1u) << first.text();
    EXPECT_TRUE(first.starting("Finished load of: qix").empty());

    // The second run's page loads the library as an ES module and calls through its exports.
    const auto uuid = device[0].substr(device[0].find("uuid="), 41);
    FixtureBundle moduleBundle("bridge", {{"START", "module.html"}});
    RunningProgram secondProgram(moduleBundle.path(), home.path(), 90);
    EXPECT_TRUE(secondProgram.waitForPrefix("E2E device "));
    auto second = secondProgram.stop();
    auto again = second.starting("E2E device ");
    ASSERT_EQ(again.size(), 1u) << second.text();
    EXPECT_NE(again[0].find(uuid), std::string::npos) << uuid << " / " << again[0];
    EXPECT_NE(again[0].find(" module=true"), std::string::npos) << again[0];
}

TEST(Program, BridgeKeepsOrderUnderRandomCallsCallbacksAndNavigations) {
    // A seed from the clock, unless one is given to replay a failure.
    const char* given = std::getenv("BRIVANE_STRESS_SEED");
    const unsigned seed = given ? static_cast<unsigned>(std::strtoul(given, nullptr, 10))
                                : static_cast<unsigned>(g_get_real_time() % 1000000);
    SCOPED_TRACE("BRIVANE_STRESS_SEED=" + std::to_string(seed));
    constexpr int kRounds = 4;
    FixtureBundle bundle("bridge",
                         {{"START", "stress.html?seed=" + std::to_string(seed) +
                                        "&amp;round=0&amp;rounds=" + std::to_string(kRounds)}});
    TempDir home;
    RunningProgram program(bundle.path(), home.path(), 90);
    EXPECT_TRUE(program.waitForLine("E2E stress done", 80));
    auto run = program.stop();
    // Every round that waited for its callbacks saw each fire once, in order; the others left
    // with calls in flight, whose answers must not reach the next page's callbacks.
    std::size_t ok = 0, left = 0;
    for (const auto& line : run.starting("E2E stress round ")) {
        EXPECT_EQ(line.find("FAILED"), std::string::npos) << line;
        if (line.find(" ok ") != std::string::npos) ++ok;
        if (line.find(" navigates after ") != std::string::npos) ++left;
    }
    EXPECT_EQ(ok + left, static_cast<std::size_t>(kRounds)) << run.text();
    EXPECT_GE(ok, 1u);
    // Every page was loaded (a navigation started inside an answer may be reported twice).
    EXPECT_GE(run.count("Resetting plugins due to page load."), static_cast<std::size_t>(kRounds))
        << run.text();
    // The engine the bundle asked for is the one that ran.
    const char* engine = std::getenv("BRIVANE_E2E_ENGINE");
    const bool pipelined = engine && std::string(engine) == "BRVWKWebViewEngine";
    EXPECT_TRUE(run.has(pipelined ? "Using WKWebView" : "Using UIWebView")) << run.text();
}

TEST(Program, APageWithABridgeScriptOfItsOwnWorks) {
    // Twenty calls whose callbacks make two calls each, two levels deep: 140 answers in order.
    FixtureBundle bundle("bridge", {{"START", "legacy.html"}});
    TempDir home;
    RunningProgram program(bundle.path(), home.path(), 90);
    EXPECT_TRUE(program.waitForPrefix("E2E legacy bridge "));
    EXPECT_TRUE(program.waitForPrefix("E2E legacy bytes "));
    auto run = program.stop();
    EXPECT_TRUE(run.has("E2E legacy bridge ok 140")) << run.text();
    // On either engine a byte array reaches it as base64.
    EXPECT_TRUE(run.has(R"(E2E legacy bytes {"BRVType":"ArrayBuffer","data":"YWJj"})"))
        << run.text();
}

TEST(Program, NavigatingToAnotherPageResetsPluginsOnce) {
    FixtureBundle bundle("bridge", {{"START", "index.html?navigate"}});
    TempDir home;
    RunningProgram program(bundle.path(), home.path(), 90);
    EXPECT_TRUE(program.waitForLine("E2E page2 ready"));
    auto run = program.stop();
    EXPECT_TRUE(run.has("E2E page2 ready")) << run.text();
    EXPECT_EQ(run.count("Resetting plugins due to page load."), 2u) << run.text();
}

// A frame is never taken for the page: the page's next navigation goes through, once, with no
// failure reported, whether an error page is configured or not.
TEST(Program, AFrameMadeByScriptLeavesPageNavigationAlone) {
    for (const bool errorPage : {true, false}) {
        SCOPED_TRACE(errorPage ? "with ErrorUrl" : "without ErrorUrl");
        FixtureBundle bundle("bridge", {{"START", "index.html?frame"}});
        if (!errorPage) {
            const auto config = bundle.path() / "config.xml";
            std::stringstream text;
            text << std::ifstream(config).rdbuf();
            std::string xml = text.str();
            const std::string line = R"(<preference name="ErrorUrl" value="error.html"/>)";
            ASSERT_NE(xml.find(line), std::string::npos);
            xml.erase(xml.find(line), line.size());
            std::ofstream(config) << xml;
        }
        TempDir home;
        RunningProgram program(bundle.path(), home.path(), 90);
        EXPECT_TRUE(program.waitForLine("E2E page2 ready"));
        g_usleep(G_USEC_PER_SEC);  // time for a loop to show
        auto run = program.stop();
        EXPECT_EQ(run.count("E2E page2 ready"), 1u) << run.text();
        EXPECT_EQ(run.count("Resetting plugins due to page load."), 2u) << run.text();
        EXPECT_TRUE(run.starting("BRVWebViewDelegate:").empty()) << run.text();
        EXPECT_TRUE(run.starting("Failed to load webpage").empty()) << run.text();
        EXPECT_TRUE(run.starting("E2E error page").empty()) << run.text();
    }
}

// The web view saves nothing on the page's say-so, neither in the user's home nor in the app's.
TEST(Program, DownloadsArePutAsideWithOneLine) {
    FixtureBundle bundle("bridge", {{"START", "index.html?download"}});
    TempDir home, userHome;
    const char* previous = std::getenv("HOME");
    const std::string saved = previous ? previous : "";
    setenv("HOME", userHome.path().c_str(), 1);
    RunningProgram program(bundle.path(), home.path(), 90);
    if (previous)
        setenv("HOME", saved.c_str(), 1);
    else
        unsetenv("HOME");
    EXPECT_TRUE(program.waitForPrefix("Download refused: file://"));
    EXPECT_TRUE(program.waitForLine("E2E download asked"));
    g_usleep(G_USEC_PER_SEC);
    auto run = program.stop();
    EXPECT_EQ(run.starting("Download refused: ").size(), 1u) << run.text();
    for (const auto& folder : {userHome.path(), home.path()}) {
        for (const auto& entry : fs::recursive_directory_iterator(folder)) {
            EXPECT_EQ(entry.path().filename().string().find("saved-by-page"), std::string::npos)
                << entry.path();
        }
    }
}

// Answers every request on 127.0.0.1 with "hello from the server" until it goes.
class HelloServer {
public:
    HelloServer() : fd_(socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            listen(fd_, 8) != 0 ||
            getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
            ADD_FAILURE() << "cannot listen on 127.0.0.1";
        }
        port_ = ntohs(addr.sin_port);
        thread_ = std::thread([this] {
            for (int client; (client = accept(fd_, nullptr, nullptr)) >= 0; close(client)) {
                std::string request;
                char buffer[1024];
                for (ssize_t n; request.find("\r\n\r\n") == std::string::npos &&
                                (n = read(client, buffer, sizeof buffer)) > 0;) {
                    request.append(buffer, static_cast<std::size_t>(n));
                }
                const std::string body = "hello from the server";
                const std::string response =
                    "HTTP/1.1 200 OK\r\nAccess-Control-Allow-Origin: *\r\nConnection: close\r\n"
                    "Content-Length: " +
                    std::to_string(body.size()) + "\r\n\r\n" + body;
                if (write(client, response.data(), response.size()) < 0) continue;
            }
        });
    }
    ~HelloServer() {
        shutdown(fd_, SHUT_RDWR);
        thread_.join();
        close(fd_);
    }
    int port() const { return port_; }

private:
    int fd_;
    int port_ = 0;
    std::thread thread_;
};

// A page of the app reads its own files and the network, and no other file on the disk, however
// the URL is spelled.
TEST(Program, PagesReadTheirOwnFilesAndTheNetworkButNoOtherFile) {
    TempDir home, elsewhere;
    elsewhere.write("secret.txt", "secret");
    HelloServer server;
    FixtureBundle bundle("bridge", {{"START", "reach.html"},
                                    {"SECRET", (elsewhere.path() / "secret.txt").string()},
                                    {"PORT", std::to_string(server.port())}});
    RunningProgram program(bundle.path(), home.path(), 90);
    EXPECT_TRUE(program.waitForLine("E2E reach done"));
    auto run = program.stop();
    for (const char* line : {"E2E own read own file", "E2E outside refused", "E2E parent refused",
                             "E2E escaped refused", "E2E server read hello from the server"}) {
        EXPECT_TRUE(run.has(line)) << line << "\n" << run.text();
    }
}

TEST(Program, FailingLoadShowsTheErrorPage) {
    const std::string url = "http://127.0.0.1:" + std::to_string(closedPort()) + "/start.html";
    FixtureBundle bundle("bridge", {{"START", url}});
    TempDir home;
    RunningProgram program(bundle.path(), home.path(), 90);
    EXPECT_TRUE(program.waitForPrefix("E2E error page ?error=Failed to load webpage with error: "));
    auto run = program.stop();
    auto errorPage = run.starting("E2E error page ?error=Failed to load webpage with error: ");
    EXPECT_EQ(errorPage.size(), 1u) << run.text();
}

TEST(Program, MissingStartPageShowsTheInlineErrorText) {
    FixtureBundle bundle("bridge", {{"START", "missing.html"}});
    std::filesystem::remove(bundle.path() / "www/error.html");
    TempDir home;
    RunningProgram program(bundle.path(), home.path(), 90);
    EXPECT_TRUE(program.waitForLine("Finished load of: about:blank"));
    auto run = program.stop();
    EXPECT_TRUE(run.has("ERROR: Start Page at 'www/missing.html' was not found.")) << run.text();
    EXPECT_TRUE(run.has("Finished load of: about:blank")) << run.text();
}

TEST(Program, WebStorageIsBackedUpOnQuitAndPutBackWhenLost) {
    FixtureBundle bundle("storage");
    TempDir home;
    RunningProgram firstProgram(bundle.path(), home.path(), 90);
    EXPECT_TRUE(firstProgram.waitForLine("E2E visits 1"));
    // WebKit's network process writes local storage to disk a moment after the page sets it;
    // a backup taken before that copies the previous state.
    g_usleep(3 * G_USEC_PER_SEC);
    auto first = firstProgram.stop();
    ASSERT_TRUE(first.has("E2E visits 1")) << first.text();
    EXPECT_TRUE(fs::exists(home.path() / "Documents/Backups/localstorage.appdata.db"))
        << first.text();

    // The web view's data goes; the copy taken when the program stopped brings it back.
    fs::remove_all(home.path() / "Library/WebKit");
    RunningProgram secondProgram(bundle.path(), home.path(), 90);
    EXPECT_TRUE(secondProgram.waitForLine("E2E visits 2"));
    auto second = secondProgram.stop();
    EXPECT_TRUE(second.has("Restored: localStorage database")) << second.text();
    EXPECT_TRUE(second.has("E2E visits 2")) << second.text();
}

// A defaults store that a page wrote (the "library" file system reaches it) nested 100,000 deep:
// the program says so in one line, keeps the file aside and starts; the page works.
TEST(Program, ADeeplyNestedDefaultsStoreIsPutAsideAndTheAppStarts) {
    FixtureBundle bundle("storage");
    TempDir home;
    std::string text = "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>k</key>";
    for (int i = 0; i < 100000; ++i) text += "<array>";
    for (int i = 0; i < 100000; ++i) text += "</array>";
    text += "</dict></plist>";
    const auto store = home.write("Library/Preferences/org.brivane.e2e.storage.plist", text);
    RunningProgram program(bundle.path(), home.path(), 90);
    EXPECT_TRUE(program.waitForLine("E2E visits 1")) << program.logSoFar();
    auto run = program.stop();
    EXPECT_EQ(run.exitStatus, 0) << run.text();
    const auto damaged = run.starting("Defaults: " + store.string() + " is damaged");
    ASSERT_EQ(damaged.size(), 1u) << run.text();
    EXPECT_EQ(damaged[0], "Defaults: " + store.string() +
                              " is damaged (the property list is nested deeper than 512 levels); "
                              "kept as " +
                              store.string() + ".damaged, starting empty");
    std::ifstream aside(store.string() + ".damaged");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(aside), {}), text);
    // The store the app wrote since is sound.
    RunningProgram again(bundle.path(), home.path(), 90);
    EXPECT_TRUE(again.waitForPrefix("E2E visits ")) << again.logSoFar();
    EXPECT_TRUE(again.stop().starting("Defaults: ").empty());
}

}  // namespace
}  // namespace brv::test

namespace brv::test {
namespace {

TEST(Program, UrlReachesThePageWhetherGivenAtStartOrToTheRunningInstance) {
    FixtureBundle bundle("openurl");
    TempDir home;
    RunningProgram first(bundle.path(), home.path(), 90, {"brvtest://at-start?x=1"});
    ASSERT_TRUE(first.waitForLine("E2E ready"));
    auto second = runProgram(bundle.path(), home.path(), 90, {"brvtest://later"});
    EXPECT_EQ(second.exitStatus, 0) << second.text();
    // The second start handed its URL over and ended at once: it never started a page.
    EXPECT_TRUE(second.starting("Finished load of:").empty()) << second.text();
    EXPECT_TRUE(first.waitForLine("E2E opened brvtest://later"));
    EXPECT_TRUE(first.waitForLine("E2E opened brvtest://at-start?x=1"));
    // From outside the process only the schemes the bundle declares get through.
    for (const std::string url : {"javascript:alert(1)", "file:///etc/passwd"}) {
        auto other = runProgram(bundle.path(), home.path(), 90, {url});
        EXPECT_EQ(other.exitStatus, 0) << other.text();
        EXPECT_TRUE(first.waitForLine(
            "Open URL refused, its scheme is not declared by the bundle: " + url));
    }
    // A second start's own options cannot reach the running instance: it says so.
    auto withOptions =
        runProgram(bundle.path(), home.path(), 90, {"brvtest://third", "--screenshot", "x.png"});
    EXPECT_EQ(withOptions.starting("brivane: org.brivane.e2e.openurl is already running").size(),
              1u)
        << withOptions.text();
    auto run = first.stop();
    EXPECT_TRUE(run.has("E2E opened brvtest://at-start?x=1")) << run.text();
    EXPECT_TRUE(run.starting("E2E opened javascript").empty()) << run.text();
    EXPECT_TRUE(run.starting("E2E opened file").empty()) << run.text();
}

}  // namespace
}  // namespace brv::test
