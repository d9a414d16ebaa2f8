// The in-app browser and the file opener in the real program, under Xvfb.
#include <glib.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <csignal>

#include <fstream>
#include <sstream>
#include <thread>

#include "ProgramRunner.h"

namespace brv::test {
namespace fs = std::filesystem;
namespace {

TEST(InAppBrowserProgram, BrowsesInjectsAndClosesOnce) {
    FixtureBundle bundle("inappbrowser", {{"MODE", "browser"}});
    TempDir home;
    RunningProgram program(bundle.path(), home.path(), 90);
    EXPECT_TRUE(program.waitForPrefix("E2E computed ")) << "the browser flow did not finish";
    EXPECT_TRUE(program.waitForLine("IAB.close() called but it was already closed.", 20));
    auto run = program.stop();
    const std::string page =
        "file://" + fs::canonical(bundle.path()).string() + "/www/browsed.html";
    EXPECT_EQ(run.starting("E2E loadstart "), (std::vector<std::string>{"E2E loadstart " + page}))
        << run.text();
    EXPECT_EQ(run.starting("E2E loadstop "), (std::vector<std::string>{"E2E loadstop " + page}))
        << run.text();
    // The browsed page's forged answers reached nothing; the real ones came through.
    EXPECT_TRUE(run.has("E2E executeScript [12]")) << run.text();
    EXPECT_TRUE(run.has("E2E executeScript [2]")) << run.text();
    EXPECT_TRUE(run.has("E2E insertCSS []")) << run.text();
    EXPECT_TRUE(run.has("E2E computed [\"rgb(1, 2, 3)\"]")) << run.text();
    EXPECT_TRUE(run.starting("E2E failed").empty()) << run.text();
    EXPECT_EQ(run.text().find("forged"), std::string::npos) << run.text();
    EXPECT_EQ(run.count("E2E exit"), 1u) << run.text();
    EXPECT_EQ(run.count("IAB.close() called but it was already closed."), 1u) << run.text();
}

// The browser's page loses its process: the page is loaded again, as a user reloading it would
// have it, and answers scripts; the page that opened the window hears no load error.
TEST(InAppBrowserProgram, TheBrowsersPageComesBackWhenItsProcessIsKilled) {
    FixtureBundle bundle("inappbrowser", {{"MODE", "crash"}});
    TempDir home;
    RunningProgram program(bundle.path(), home.path(), 90);
    ASSERT_TRUE(program.waitForLine("E2E crash loadstop 1")) << program.stop().text();
    // The browser's page runs in the newest web process.
    int newest = 0;
    unsigned long long newestStart = 0;
    for (int pid : program.processesNamed("WebKitWebProces")) {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), {});
        std::istringstream fields(text.substr(text.rfind(')') + 2));
        std::string field;
        for (int i = 3; i <= 22 && fields >> field; ++i) {
        }
        const unsigned long long start = std::stoull(field);
        if (start >= newestStart) {
            newest = pid;
            newestStart = start;
        }
    }
    ASSERT_GT(newest, 0) << program.stop().text();
    ::kill(newest, SIGKILL);
    EXPECT_TRUE(program.waitForLine("E2E crash loadstop 2")) << program.logSoFar();
    EXPECT_TRUE(program.waitForLine("E2E crash executeScript [2]")) << program.logSoFar();
    auto run = program.stop();
    EXPECT_TRUE(run.starting("E2E crash loaderror").empty()) << run.text();
    EXPECT_FALSE(run.starting("InAppBrowser: the page's process ended (crashed): loading").empty())
        << run.text();
}

// A hostile page shows a file outside the app's web content in the in-app browser, one it could
// have written into Documents, and a page of its own that reads files: each read is refused,
// while the page's neighbours in www/ stay readable.
TEST(InAppBrowserProgram, PagesOfTheBrowserReadNoFileOutsideTheWebContent) {
    TempDir outside;
    const fs::path secret = outside.write("secret.txt", "not for the page: 91c2");
    TempDir home;
    const fs::path written =
        home.write("Documents/written.html", "<body>written page<script>fetch('file://" +
                                                 secret.string() + "')</script></body>");
    FixtureBundle bundle(
        "inappbrowser",
        {{"MODE", "confined"}, {"SECRET", secret.string()}, {"DOC", written.string()}});
    RunningProgram program(bundle.path(), home.path(), 90);
    const bool probed = program.waitForPrefix("E2E probed ");
    auto run = program.stop();
    ASSERT_TRUE(probed) << run.text();
    EXPECT_TRUE(run.has("E2E secret refused")) << run.text();
    EXPECT_TRUE(run.has("E2E document refused")) << run.text();
    EXPECT_TRUE(
        run.has("E2E probed {\"xhrSecret\":\"refused\",\"xhrNeighbour\":\"read\","
                "\"fetchSecret\":\"refused\",\"fetchPasswd\":\"refused\","
                "\"fetchNeighbour\":\"read\"}"))
        << run.text();
    EXPECT_EQ(run.text().find("not for the page"), std::string::npos) << run.text();
    EXPECT_EQ(run.text().find("written page"), std::string::npos) << run.text();
}

// Options holding numbers of 400 digits: the program reads them, browses and closes, and lives on
// to end as asked.
TEST(InAppBrowserProgram, NumbersOfFourHundredDigitsInTheOptionsAreReadAsAnyOthers) {
    FixtureBundle bundle("inappbrowser", {{"MODE", "bignumber"}});
    TempDir home;
    RunningProgram program(bundle.path(), home.path(), 90);
    const bool closed = program.waitForLine("E2E bignumber exit");
    auto run = program.stop();
    EXPECT_TRUE(closed) << run.text();
    EXPECT_TRUE(run.has("E2E bignumber loadstop")) << run.text();
    EXPECT_EQ(run.exitStatus, 0) << run.text();
}

// A desktop in temporary XDG folders with one application, whose command writes what it was
// given to a marker file, as the default for text files and for x-brvtest: URLs.
class DesktopFixture {
public:
    DesktopFixture() {
        const fs::path script =
            dir_.write("bin/record", "#!/bin/sh\nprintf '%s' \"$1\" > \"" +
                                         (dir_.path() / "marker").string() + "\"\n");
        chmod(script.c_str(), 0755);
        dir_.write("data/applications/brvtest-recorder.desktop",
                   "[Desktop Entry]\nType=Application\nName=Recorder\nExec=" + script.string() +
                       " %u\nMimeType=text/plain;x-scheme-handler/x-brvtest;\nNoDisplay=true\n");
        const std::string defaults =
            "[Default Applications]\ntext/plain=brvtest-recorder.desktop\n"
            "x-scheme-handler/x-brvtest=brvtest-recorder.desktop\n";
        dir_.write("config/mimeapps.list", defaults);
        g_setenv("XDG_DATA_HOME", (dir_.path() / "data").c_str(), TRUE);
        g_setenv("XDG_CONFIG_HOME", (dir_.path() / "config").c_str(), TRUE);
    }
    // What the application was given, once it has run (waits a while for it).
    std::string marker() const {
        const fs::path file = dir_.path() / "marker";
        for (int i = 0; i < 200 && !fs::exists(file); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        std::ifstream in(file);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

private:
    TempDir dir_;
};

TEST(InAppBrowserProgram, SystemTargetGoesToTheDesktopWhenTheIntentRulesAllow) {
    DesktopFixture desktop;
    FixtureBundle bundle("inappbrowser", {{"MODE", "system"}});
    TempDir home;
    RunningProgram program(bundle.path(), home.path(), 90);
    EXPECT_TRUE(program.waitForLine("E2E system asked"));
    EXPECT_EQ(desktop.marker(), "x-brvtest:hello");
    auto run = program.stop();
    EXPECT_TRUE(
        run.has("ERROR External navigation rejected - <allow-intent> not set for url='x-other:no'"))
        << run.text();
}

// The file is named by its path, and by the brvfile: URL that entries and pictures give.
TEST(InAppBrowserProgram, FileOpenerOpensTheAppsOwnFileWithTheDefaultApplication) {
    for (const bool byURL : {false, true}) {
        SCOPED_TRACE(byURL ? "brvfile: URL" : "path");
        DesktopFixture desktop;
        TempDir home;
        const fs::path file = home.write("Documents/notes for you.txt", "hello");
        const std::string doc =
            byURL ? "brvfile://localhost/persistent/notes%20for%20you.txt" : file.string();
        FixtureBundle bundle("inappbrowser", {{"MODE", "file"}, {"DOC", doc}});
        RunningProgram program(bundle.path(), home.path(), 90);
        EXPECT_TRUE(program.waitForPrefix("E2E file "));
        auto run = program.stop();
        EXPECT_TRUE(
            run.has("E2E outside refused {\"status\":\"9\",\"message\":\"File does not exist\"}"))
            << run.text();
        EXPECT_TRUE(run.has("E2E file opened")) << run.text();
        // The desktop hands a local file to the application as its path.
        EXPECT_EQ(desktop.marker(), fs::canonical(file).string());
    }
}

}  // namespace
}  // namespace brv::test
