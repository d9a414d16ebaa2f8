// The brivane program's tool commands (create, check, help): no window, no display.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "ProgramRunner.h"

namespace brv::test {
namespace {
namespace fs = std::filesystem;

// The check test's rows name this file's lines by number: 3 is content, 4 the preference, 6 the
// param, 7 the closing feature tag, 8 allow-navigation and 9 allow-intent.
const std::string kConfig = R"(<?xml version="1.0" encoding="UTF-8"?>
<widget id="org.example.check" version="1.0.0">
    <content src="index.html"/>
    <preference name="BackgroundColor" value="#FFFFFFFF"/>
    <feature name="Device">
        <param name="ios-package" value="BRVDevice"/>
    </feature>
    <allow-navigation href="file://*"/>
    <allow-intent href="https://*/*"/>
</widget>
)";
const std::string kInfo = R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0">
<dict>
    <key>CFBundleIdentifier</key>
    <string>org.example.check</string>
</dict>
</plist>
)";

// The text with its line `number` (from 1) replaced.
std::string withLine(const std::string& text, int number, const std::string& line) {
    // getline drops each newline and the loop puts one back, so a text without a final newline
    // gains one. A number of 0 or past the last line matches nothing and returns the text
    // unchanged: withLine("a\nb\n", 2, "x") gives "a\nx\n", with 5 instead of 2 it gives "a\nb\n".
    std::istringstream in(text);
    std::string out;
    int at = 0;
    for (std::string current; std::getline(in, current);)
        out += (++at == number ? line : current) + "\n";
    return out;
}

// Runs the built program as `check BUNDLE` and returns its exit status and output.
ProgramRun check(const fs::path& bundle) {
    return runCommand({BRIVANE_PROGRAM, "check", bundle.string()});
}

TEST(ToolCommand, CheckReportsEachProblemOfABrokenBundleAtItsLine) {
    // status is the exit status the row expects: rows whose finding is an error expect 1, and the
    // one warning row expects 0.
    struct Case {
        std::string file;  // the file the row breaks
        int line;
        std::string text;  // that line's new text; "" removes the file
        std::string expected;
        int status;
    };
    // Each expected text is only the start of a reported line, so a message may go on past it.
    const std::vector<Case> cases = {
        {"config.xml", 7, "    </feture>", "config.xml:7: error: not well-formed XML", 1},
        {"config.xml", 3, R"(    <content src="start.html"/>)",
         R"(config.xml:3: error: the start page "start.html" is not a file in www/)", 1},
        {"config.xml", 3, R"(    <content src="../Info.plist"/>)",
         R"(config.xml:3: error: the start page "../Info.plist")", 1},
        {"config.xml", 6, R"(        <param name="ios-package" value="BRVDevise"/>)",
         R"(config.xml:6: error: service "Device" is mapped to the class "BRVDevise")", 1},
        {"config.xml", 4, R"(    <preference name="BackgroundColour" value="#FFFFFFFF"/>)",
         R"(config.xml:4: warning: unknown preference "BackgroundColour")", 0},
        {"config.xml", 9, R"(    <allow-intent href="https://*example.com/*"/>)",
         R"(config.xml:9: error: <allow-intent href="https://*example.com/*">: only)", 1},
        {"config.xml", 8, R"(    <allow-navigation href="http://localhost:99999/*"/>)",
         "config.xml:8: error: <allow-navigation href=\"http://localhost:99999/*\">: port 99999",
         1},
        {"config.xml", 8, R"(    <allow-navigation/>)",
         "config.xml:8: error: <allow-navigation> without href", 1},
        {"config.xml", 0, "", "config.xml: error: config.xml is missing", 1},
        {"Info.plist", 5, "    <string>my app</string>",
         "Info.plist:5: error: the bundle identifier 'my app' is not valid", 1},
        {"Info.plist", 6, "</dct>", "Info.plist:6: error: property list parse error", 1},
    };
    // A fresh temporary bundle for each row keeps one row's broken file from reaching the next.
    for (const auto& row : cases) {
        TempDir bundle;
        // Only the file the row names gets its line replaced; the other file is written intact.
        bundle.write("config.xml",
                     row.file == "config.xml" ? withLine(kConfig, row.line, row.text) : kConfig);
        bundle.write("Info.plist",
                     row.file == "Info.plist" ? withLine(kInfo, row.line, row.text) : kInfo);
        bundle.write("www/index.html", "<!DOCTYPE html><title>x</title>");
        if (row.text.empty()) fs::remove(bundle.path() / row.file);
        auto run = check(bundle.path());
        // Exactly one reported line must start with the expected text, and the full output is
        // printed when it does not.
        EXPECT_EQ(run.starting(row.expected).size(), 1u) << row.expected << "\n" << run.text();
        // Each finding has its fix, and nothing else is reported.
        EXPECT_EQ(run.starting("    fix: ").size(), 1u) << row.expected << "\n" << run.text();
        // A warning alone leaves the status at 0; any error makes it 1.
        EXPECT_EQ(run.exitStatus, row.status) << row.expected << "\n" << run.text();
    }

    // The unchanged bundle is the control: with no findings, check exits 0 and names the bundle
    // path in its summary line.
    TempDir sound;
    sound.write("config.xml", kConfig);
    sound.write("Info.plist", kInfo);
    sound.write("www/index.html", "<!DOCTYPE html><title>x</title>");
    auto run = check(sound.path());
    EXPECT_EQ(run.exitStatus, 0) << run.text();
    EXPECT_TRUE(run.has(sound.path().string() + ": 0 error(s), 0 warning(s)")) << run.text();
}

// Bundle files that are not regular files (a FIFO, a device) are refused by check and run alike,
// without waiting on them or reading them.
// Without a display, run says what to do and exits 1 (no abort).
TEST(ToolCommand, RunWithoutADisplaySaysWhatToDo) {
    // A separate home folder keeps run's own files out of the bundle.
    TempDir bundle, home;
    bundle.write("config.xml", kConfig);
    bundle.write("Info.plist", kInfo);
    bundle.write("www/index.html", "<!DOCTYPE html><title>x</title>");
    // env -u removes DISPLAY and WAYLAND_DISPLAY from the environment, so the program finds no
    // display even when the tests run in a desktop session.
    auto ran =
        runCommand({"env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", BRIVANE_PROGRAM, "run",
                    bundle.path().string(), "--home", home.path().string(), "--exit-after", "1"});
    EXPECT_EQ(ran.exitStatus, 1) << ran.text();
    EXPECT_EQ(ran.starting("brivane: there is no display to show the app on: run it in a desktop "
                           "session, or under a virtual display")
                  .size(),
              1u)
        << ran.text();
}

TEST(ToolCommand, BundleFilesThatAreNotRegularFilesAreRefused) {
    enum class Kind { Fifo, DevZero };
    struct Case {
        std::string file;
        Kind kind;
    };
    // Four rows: each of the two bundle files becomes either a FIFO or a symlink to /dev/zero.
    for (const auto& row : {Case{"Info.plist", Kind::Fifo}, Case{"Info.plist", Kind::DevZero},
                            Case{"config.xml", Kind::Fifo}, Case{"config.xml", Kind::DevZero}}) {
        const std::string label = row.file + (row.kind == Kind::Fifo ? " FIFO" : " /dev/zero");
        TempDir bundle;
        bundle.write("config.xml", kConfig);
        bundle.write("Info.plist", kInfo);
        bundle.write("www/index.html", "<!DOCTYPE html><title>x</title>");
        const fs::path file = bundle.path() / row.file;
        // The file written above must be removed first, because mkfifo and create_symlink both
        // fail on a path that already exists.
        fs::remove(file);
        if (row.kind == Kind::Fifo) {
            // A FIFO has no writer here, so opening it to read would wait with no end.
            ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0) << label;
        } else {
            // /dev/zero is a character device whose reads never reach an end of file.
            fs::create_symlink("/dev/zero", file);
        }
        auto checked = check(bundle.path());
        EXPECT_EQ(checked.exitStatus, 1) << label << "\n" << checked.text();
        // check reports the path built from the bundle path exactly as it was given.
        EXPECT_TRUE(checked.has(row.file + ": error: " + file.string() + " is not a regular file"))
            << label << "\n"
            << checked.text();
        if (row.file != "Info.plist") continue;  // run refuses config.xml only once it has a window
        TempDir home;
        auto ran = runCommand({BRIVANE_PROGRAM, "run", bundle.path().string(), "--home",
                               home.path().string(), "--exit-after", "1"});
        EXPECT_EQ(ran.exitStatus, 1) << label << "\n" << ran.text();
        // run reports the path with the bundle folder resolved by canonical. Only the folder is
        // resolved, not the file, because resolving the file would follow the link to /dev/zero.
        const fs::path opened = fs::canonical(bundle.path()) / row.file;
        EXPECT_TRUE(ran.has("brivane: " + opened.string() + " is not a regular file"))
            << label << "\n"
            << ran.text();
    }
}

TEST(ToolCommand, CreateMakesABundleThatChecksCleanAndRefusesBadRequests) {
    TempDir dir;
    const fs::path app = dir.path() / "app";
    // The name holds &, < and >, so the title check below can show that they are escaped in the
    // page.
    auto created = runCommand({BRIVANE_PROGRAM, "create", app.string(), "--id", "org.example.t",
                               "--name", "Tom & <Jerry>"});
    ASSERT_EQ(created.exitStatus, 0) << created.text();
    auto checked = check(app);
    EXPECT_EQ(checked.exitStatus, 0) << checked.text();
    EXPECT_TRUE(checked.has(app.string() + ": 0 error(s), 0 warning(s)")) << checked.text();
    // The page library is the project's, and the name is written as markup text.
    std::ifstream library(app / "www/js/brivane.js");
    std::ifstream original(fs::path(BRIVANE_PAGELIB) / "brivane.js");
    std::stringstream a, b;
    a << library.rdbuf();
    b << original.rdbuf();
    EXPECT_EQ(a.str(), b.str());
    EXPECT_TRUE(fs::is_regular_file(app / "www/js/brivane.d.ts"));  // and its declarations
    std::ifstream page(app / "www/index.html");
    std::stringstream html;
    html << page.rdbuf();
    EXPECT_NE(html.str().find("<title>Tom &amp; &lt;Jerry&gt;</title>"), std::string::npos);

    // dir.write returns the path of the file it wrote, and a plain file there is what the second
    // refusal needs.
    const fs::path file = dir.write("file", "x");
    // Each pair is the arguments after the program name and a piece of the message the refusal
    // must print; every one must exit 1.
    const std::vector<std::pair<std::vector<std::string>, std::string>> refused = {
        {{"create", app.string()}, "is not empty"},
        {{"create", file.string()}, "exists and is not a folder"},
        {{"create", (dir.path() / "b").string(), "--id", "org..example"}, "is not valid"},
        {{"create", (dir.path() / "c").string(), "--id", "../x"}, "is not valid"},
        {{"create", (dir.path() / "d").string(), "--name", ""}, "name is empty"},
    };
    for (const auto& [args, message] : refused) {
        std::vector<std::string> argv = {BRIVANE_PROGRAM};
        argv.insert(argv.end(), args.begin(), args.end());
        auto run = runCommand(argv);
        EXPECT_EQ(run.exitStatus, 1) << message << "\n" << run.text();
        EXPECT_NE(run.text().find(message), std::string::npos) << run.text();
    }
    // A request refused for its id must not leave its folder behind.
    EXPECT_FALSE(fs::exists(dir.path() / "b"));
}

TEST(ToolCommand, VersionHelpAndManualPageShareTheirTexts) {
    auto version = runCommand({BRIVANE_PROGRAM, "--version"});
    EXPECT_EQ(version.exitStatus, 0);
    // The macro's string literal joins "brivane " at compile time.
    EXPECT_TRUE(version.has("brivane " BRIVANE_VERSION)) << version.text();
    auto help = runCommand({BRIVANE_PROGRAM, "help", "check"});
    EXPECT_EQ(help.exitStatus, 0);
    EXPECT_TRUE(help.has("usage: brivane check BUNDLE")) << help.text();
    // The remote inspector's reach is told where the option is.
    auto run = runCommand({BRIVANE_PROGRAM, "help", "run"});
    EXPECT_NE(run.text().find("Every user of this computer can reach that address"),
              std::string::npos)
        << run.text();
    // --man prints the manual page in roff, where .SS opens a subsection and each hyphen is
    // written \-.
    auto man = runCommand({BRIVANE_PROGRAM, "help", "--man"});
    EXPECT_EQ(man.exitStatus, 0);
    EXPECT_TRUE(man.has(".SS check")) << man.text();
    EXPECT_TRUE(man.has(".B \\-\\-inspector\\-port PORT")) << man.text();
    auto unknown = runCommand({BRIVANE_PROGRAM, "help", "fly"});
    // An unknown help topic exits 2, not the 1 that refused requests give.
    EXPECT_EQ(unknown.exitStatus, 2);
}

}  // namespace
}  // namespace brv::test
