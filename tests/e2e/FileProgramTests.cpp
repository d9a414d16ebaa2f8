#include <gtest/gtest.h>

#include <fstream>

#include "ProgramRunner.h"

namespace brv::test {
namespace {

// The page writes, lists, reads, copies, moves and removes files through the bridge, then loads
// them from brvfile: in an <img>, fetch() (with a range) and a media element that seeks and plays
// on (the media player reads brvfile: itself, through the web process extension). Read positions
// of 1e300 and Infinity are answered as any others.
TEST(FileProgram, PageWorksWithFilesAndLoadsThemFromBrvfile) {
    FixtureBundle bundle("files");
    TempDir home;
    // One level above the persistent root: what an escaping path would reach.
    std::ofstream(home.path() / "secret.txt") << "secret";
    RunningProgram program(bundle.path(), home.path(), 110);
    const bool finished = program.waitForLine("E2E finished", 90);
    auto run = program.stop();
    EXPECT_TRUE(finished) << run.text();
    for (const char* line : {
             "E2E fs persistent /",
             "E2E wrote 11",
             "E2E read files",
             "E2E huge positions [\"\",\"hello files\"]",
             "E2E tricky text true",
             "E2E moved /c.txt",
             "E2E entries /dir/b.txt",
             "E2E after remove 0",
             "E2E escape refused 1",
             "E2E escape fetch 404",
             "E2E missing 404",
             "E2E range 206 fil",
             "E2E image 3x2",
             "E2E media duration 4",
             "E2E media seeked 2.5",
             "E2E media played on",
             "E2E done",
         }) {
        EXPECT_TRUE(run.has(line)) << line << "\n" << run.text();
    }
    std::ifstream moved(home.path() / "Documents/c.txt");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(moved), {}), "hello files");
}

// A link in Documents that leads out of the app's folders leads nowhere (fetch, read, write,
// create), one that stays inside works; failures that used to pass for success are said so:
// truncating what is not there or with a length no file can have, removing what is not there;
// text holding a NUL byte reads back as text.
TEST(FileProgram, LinksOutOfTheFoldersLeadNowhereAndFailuresAreSaid) {
    FixtureBundle bundle("filechecks");
    TempDir home;
    TempDir outside;
    const auto docs = home.path() / "Documents";
    std::filesystem::create_directories(docs / "in");
    std::ofstream(docs / "in" / "f.txt") << "inside";
    std::filesystem::create_directory_symlink("/etc", docs / "link-etc");
    std::filesystem::create_directory_symlink(outside.path(), docs / "link-out");
    std::filesystem::create_directory_symlink(docs / "in", docs / "link-in");
    RunningProgram program(bundle.path(), home.path(), 110);
    const bool finished = program.waitForLine("E2E finished", 90);
    auto run = program.stop();
    EXPECT_TRUE(finished) << run.text();
    for (const char* line : {
             "E2E link fetch 404",
             "E2E link read 1",
             "E2E link write 1",
             "E2E link create 1",
             "E2E inside link ok inside",
             "E2E inside link fetch inside",
             "E2E nul text true",
             "E2E truncate 1,11,9,9,9",
             "E2E kept 11",
             "E2E remove missing 1",
             "E2E done",
         }) {
        EXPECT_TRUE(run.has(line)) << line << "\n" << run.text();
    }
    EXPECT_TRUE(std::filesystem::is_empty(outside.path()));
}

}  // namespace
}  // namespace brv::test
