// A hostile page against the rules that keep its file: reads to the app's web content: it cannot
// read a file outside, nor spoil the compiled rules so that a later start runs without them.
#include <gtest/gtest.h>

#include <fstream>

#include "ProgramRunner.h"

namespace brv::test {
namespace {
namespace fs = std::filesystem;

constexpr const char* kSecret = "not for the page: 7f3a";

// The compiled rule lists below a folder (the page's planted folders of that name aside).
std::vector<std::string> compiledRuleLists(const fs::path& folder) {
    std::vector<std::string> found;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->is_regular_file() &&
            it->path().filename().string().starts_with("ContentRuleList")) {
            found.push_back(it->path().string());
        }
    }
    return found;
}

// Runs the hostile page in a mode ("plant" also spoils what it finds) and checks that it read no
// file outside its web content, while its own files stayed readable.
void runConfined(const std::string& mode, const fs::path& secret, const fs::path& home) {
    FixtureBundle bundle("confinement", {{"MODE", mode}, {"SECRET", secret.string()}});
    RunningProgram program(bundle.path(), home, 110);
    const bool done = program.waitForLine("E2E done", 90);
    auto run = program.stop();
    ASSERT_TRUE(done) << mode << "\n" << run.text();
    EXPECT_TRUE(run.has("E2E probe secret refused")) << mode << "\n" << run.text();
    EXPECT_TRUE(run.has("E2E probe passwd refused")) << mode << "\n" << run.text();
    EXPECT_EQ(run.starting("E2E probe own read ").size(), 1u) << mode << "\n" << run.text();
    EXPECT_EQ(run.text().find("did not compile"), std::string::npos) << mode << "\n" << run.text();
}

TEST(ConfinementProgram, ThePageCannotSpoilTheRulesForTheNextStart) {
    TempDir outside;
    const fs::path secret = outside.write("secret.txt", kSecret);
    TempDir home;
    runConfined("plant", secret, home.path());
    // The compiled rules are in none of the folders the page's file systems reach.
    for (const char* folder : {"Documents", "Library", "tmp"}) {
        EXPECT_EQ(compiledRuleLists(home.path() / folder), std::vector<std::string>{}) << folder;
    }
    EXPECT_FALSE(compiledRuleLists(home.path()).empty());
    // The next start still confines the page.
    runConfined("probe", secret, home.path());
}

TEST(ConfinementProgram, NoPageIsShownWhenTheRulesCannotBeHad) {
    TempDir outside;
    const fs::path secret = outside.write("secret.txt", kSecret);
    TempDir home;
    // A file where the store of compiled rules goes: nothing compiles into it.
    home.write("WebEngine/Caches/ContentFilters", "in the way");
    FixtureBundle bundle("confinement", {{"MODE", "probe"}, {"SECRET", secret.string()}});
    RunningProgram program(bundle.path(), home.path(), 110);
    const bool refused = program.waitForLine(
        "ERROR: GtkWebView: a page load was refused: the file access rules are not in force", 90);
    auto run = program.stop();
    EXPECT_TRUE(refused) << run.text();
    EXPECT_EQ(run.starting("ERROR: GtkWebView: the file access rules did not compile: ").size(), 1u)
        << run.text();
    EXPECT_TRUE(run.starting("E2E ").empty()) << run.text();
}

}  // namespace
}  // namespace brv::test
