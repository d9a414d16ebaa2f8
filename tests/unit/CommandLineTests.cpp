#include <gtest/gtest.h>

#include "CommandLine.h"

namespace brv {
namespace {

TEST(CommandLine, RunOptionsAndErrors) {
    auto full = parseCommandLine(
        {"run", "b", "hello://x", "--home", "h", "--screenshot", "s.png", "--exit-after", "2.5"});
    ASSERT_TRUE(full.run) << full.error;
    EXPECT_EQ(full.run->bundle, "b");
    EXPECT_EQ(full.run->url, "hello://x");
    EXPECT_EQ(full.run->home, "h");
    EXPECT_EQ(full.run->screenshot, "s.png");
    EXPECT_EQ(full.run->exitAfter, 2.5);
    EXPECT_TRUE(parseCommandLine({}).help);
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
        EXPECT_FALSE(result.run) << args.back();
        EXPECT_FALSE(result.error.empty()) << args.back();
    }
}

TEST(CommandLine, PushTakesABundleIdAndAMessage) {
    auto push = parseCommandLine({"push", "org.example.app", R"({"a":1})"});
    ASSERT_TRUE(push.push) << push.error;
    EXPECT_EQ(push.push->bundleId, "org.example.app");
    EXPECT_EQ(push.push->message, R"({"a":1})");
    EXPECT_FALSE(push.run);
}

}  // namespace
}  // namespace brv
