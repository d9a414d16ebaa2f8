// A packaged app and the brivane package, unpacked into a root folder, run from there. The
// packages are built once by build-packages.sh (ctest's "packages" fixture), whose output folder
// is in $BRIVANE_E2E_PACKAGES.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "ProgramRunner.h"

namespace brv::test {
namespace {
namespace fs = std::filesystem;

TEST(PackageProgram, AnAppRunsFromItsUnpackedPackage) {
    const char* packages = std::getenv("BRIVANE_E2E_PACKAGES");
    ASSERT_TRUE(packages && *packages) << "run through ctest, which builds the packages first";
    const fs::path root = fs::path(packages) / "root";
    const fs::path app = root / "usr/share/brivane/apps/org.example.packaged";
    ASSERT_TRUE(fs::is_regular_file(root / "usr/bin/brivane"));
    ASSERT_TRUE(fs::is_regular_file(app / "config.xml"));

    // The entry runs the launcher, which the package puts in PATH.
    std::stringstream entry;
    entry << std::ifstream(root / "usr/share/applications/brivane-org.example.packaged.desktop")
                 .rdbuf();
    EXPECT_NE(entry.str().find("\nExec=org.example.packaged %u\n"), std::string::npos)
        << entry.str();
    auto control = runCommand({"dpkg-deb", "-f",
                               (fs::path(packages) / "org.example.packaged_1.0.0_all.deb").string(),
                               "Depends"});
    EXPECT_TRUE(control.has("brivane")) << control.text();

    // The launcher runs the unpacked brivane on the unpacked bundle; the page calls a service.
    TempDir home;
    const std::vector<std::string> launcher = {(root / "usr/bin/org.example.packaged").string()};
    RunningProgram program(launcher, home.path(), 60);
    const std::string loaded =
        "Finished load of: file://" + fs::canonical(app).string() + "/www/index.html";
    EXPECT_TRUE(program.waitForPrefix("Device ready: "));
    EXPECT_TRUE(program.waitForLine(loaded));  // logged after the page's deviceready handlers
    auto run = program.stop();
    EXPECT_TRUE(run.has(loaded)) << run.text();
}

}  // namespace
}  // namespace brv::test
