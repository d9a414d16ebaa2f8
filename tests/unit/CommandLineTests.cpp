/*
 * Tests parseCommandLine, which takes the argument words after the program name and returns a
 * result with one optional field per command (run, push, create, package, checkBundle), flags such
 * as help, version and manPage, and an error string. Rejected input leaves the command fields
 * empty and the error non-empty. The tests also check that --exit-after is clamped to what
 * platform::Duration can hold, and that commandHelp, usage and manPage cover every listed command.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <sstream>

#include "CommandLine.h"
#include "Platform/Clock.h"

namespace brv {
namespace {

TEST(CommandLine, RunOptionsAndErrors) {
    // run takes a bundle and an optional URL, then --home, --screenshot and --exit-after, each
    // with its value.
    auto full = parseCommandLine(
        {"run", "b", "hello://x", "--home", "h", "--screenshot", "s.png", "--exit-after", "2.5"});
    ASSERT_TRUE(full.run) << full.error;
    EXPECT_EQ(full.run->bundle, "b");
    EXPECT_EQ(full.run->url, "hello://x");
    EXPECT_EQ(full.run->home, "h");
    EXPECT_EQ(full.run->screenshot, "s.png");
    EXPECT_EQ(full.run->exitAfter, 2.5);
    // An empty argument list asks for help rather than failing.
    EXPECT_TRUE(parseCommandLine({}).help);
    // The rejected forms: a missing bundle, an unknown command, an option without its value, a
    // non-numeric or negative wait, an unknown option, an extra positional word, and push with too
    // few or too many words.
    const std::vector<std::vector<std::string>> bad = {
        {"run"},
        {"walk", "b"},
        {"run", "b", "--home"},
        {"run", "b", "--exit-after", "soon"},
        {"run", "b", "--exit-after", "-1"},
        {"run", "b", "--bogus"},
        {"run", "b", "u", "extra"},
        {"push", "org.example.app"},
        {"push", "org.example.app", "{}", "extra"},
    };
    for (const auto& args : bad) {
        auto result = parseCommandLine(args);
        // args.back() identifies the failing case in the output.
        EXPECT_FALSE(result.run) << args.back();
        EXPECT_FALSE(result.error.empty()) << args.back();
    }
}

// --exit-after becomes a timer of the program's clock: a wait longer than the clock holds
// ("inf", 1e300) is taken as the longest it can hold instead of overflowing it.
TEST(CommandLine, ExitAfterBeyondTheClockIsTakenAtItsLimit) {
    // The longest wait, in seconds as a double, that the clock's Duration can represent.
    const double longest = std::chrono::duration<double>(platform::Duration::max()).count();
    for (const char* text : {"inf", "1e300", "9223372037"}) {
        auto line = parseCommandLine({"run", "b", "--exit-after", text});
        ASSERT_TRUE(line.run) << text << ": " << line.error;
        ASSERT_TRUE(line.run->exitAfter);
        // The value must stay strictly below the limit, and converting it back must give a
        // positive count, which an overflowing conversion would not.
        EXPECT_LT(*line.run->exitAfter, longest) << text;
        EXPECT_GT(*line.run->exitAfter, 1e9) << text;  // still some decades
        EXPECT_GT(std::chrono::duration_cast<platform::Duration>(
                      std::chrono::duration<double>(*line.run->exitAfter))
                      .count(),
                  0)
            << text;
    }
    // A wait that fits is kept exactly, while "nan" is rejected outright.
    EXPECT_EQ(parseCommandLine({"run", "b", "--exit-after", "1e9"}).run->exitAfter, 1e9);
    EXPECT_TRUE(parseCommandLine({"run", "b", "--exit-after", "nan"}).run == std::nullopt);
}

TEST(CommandLine, PushTakesABundleIdAndAMessage) {
    auto push = parseCommandLine({"push", "org.example.app", R"({"a":1})"});
    ASSERT_TRUE(push.push) << push.error;
    EXPECT_EQ(push.push->bundleId, "org.example.app");
    EXPECT_EQ(push.push->message, R"({"a":1})");
    EXPECT_FALSE(push.run);
}

TEST(CommandLine, ToolCommandsAndDeveloperRunOptions) {
    auto run = parseCommandLine({"run", "b", "--reload", "--inspector-port", "9222"});
    ASSERT_TRUE(run.run) << run.error;
    EXPECT_TRUE(run.run->reload);
    // The port range excludes both 0 and 65536, and a port with trailing characters is rejected.
    // create falls back to org.example.app when --id is absent.
    EXPECT_TRUE(run.run->inspect);  // a port implies the inspector
    EXPECT_EQ(run.run->inspectorPort, 9222);
    auto create = parseCommandLine({"create", "d", "--name", "N", "--id", "a.b"});
    ASSERT_TRUE(create.create) << create.error;
    EXPECT_EQ(create.create->dir, "d");
    EXPECT_EQ(create.create->id, "a.b");
    EXPECT_EQ(create.create->name, "N");
    EXPECT_EQ(parseCommandLine({"create", "d"}).create->id, "org.example.app");
    EXPECT_EQ(parseCommandLine({"check", "b"}).checkBundle, "b");
    auto package = parseCommandLine({"package", "b", "--output", "o"});
    ASSERT_TRUE(package.package) << package.error;
    EXPECT_EQ(package.package->output, "o");
    EXPECT_TRUE(parseCommandLine({"--version"}).version);
    EXPECT_EQ(parseCommandLine({"help", "run"}).helpCommand, "run");
    EXPECT_TRUE(parseCommandLine({"help", "--man"}).manPage);
    const std::vector<std::vector<std::string>> bad = {
        {"run", "b", "--inspector-port", "0"},
        {"run", "b", "--inspector-port", "65536"},
        {"run", "b", "--inspector-port", "80x"},
        {"create"},
        {"create", "a", "b"},
        {"create", "d", "--id"},
        {"check"},
        {"check", "a", "--fix"},
        {"package"},
        {"help", "fly"},
    };
    for (const auto& args : bad) {
        auto result = parseCommandLine(args);
        EXPECT_FALSE(result.error.empty()) << args.back();
        // A rejected line must set none of the command fields.
        EXPECT_FALSE(result.run || result.create || result.checkBundle || result.package)
            << args.back();
    }
}

TEST(CommandLine, EveryCommandHasHelpInUsageAndTheManualPage) {
    const std::string man = manPage("1.2.3");
    for (const char* command : {"run", "create", "check", "package", "register", "push"}) {
        auto help = commandHelp(command);
        ASSERT_TRUE(help) << command;
        // Each command's help must start with "usage: brivane <command>", the usage text must name
        // it, and the manual page must have a ".SS <command>" line for it.
        EXPECT_EQ(help->rfind(std::string("usage: brivane ") + command, 0), 0u) << *help;
        EXPECT_NE(usage().find(std::string("brivane ") + command), std::string::npos);
        EXPECT_NE(man.find(std::string(".SS ") + command + "\n"), std::string::npos) << command;
    }
    EXPECT_FALSE(commandHelp("fly"));
    // No line of the page may start a troff request by accident.
    std::istringstream lines(man);
    for (std::string line; std::getline(lines, line);) {
        if (line.empty() || line[0] != '.') continue;
        // Only these macros may begin a line with a dot. ".br" must be the whole line, while the
        // others match only as prefixes.
        EXPECT_TRUE(line.rfind(".TH", 0) == 0 || line.rfind(".SH", 0) == 0 ||
                    line.rfind(".SS", 0) == 0 || line.rfind(".B", 0) == 0 ||
                    line.rfind(".TP", 0) == 0 || line.rfind(".PP", 0) == 0 || line == ".br")
            << line;
    }
}

}  // namespace
}  // namespace brv
