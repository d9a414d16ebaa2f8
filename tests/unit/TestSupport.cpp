/*
 * Test helpers. TempDir creates a uniquely named folder under the system temp directory and
 * removes it in its destructor. PlatformTest gives each test a bundle and a home folder, installs
 * the memory platform over them, and on teardown drains the main queue before uninstalling the
 * platform.
 */
#include "TestSupport.h"

#include <fstream>
#include <random>

#include "Platform/MainQueue.h"

namespace brv::test {
namespace fs = std::filesystem;

TempDir::TempDir() {
    std::random_device rd;
    for (;;) {
        path_ = fs::temp_directory_path() / ("brivane-test-" + std::to_string(rd()));
        // create_directories returns false when the folder already exists, so the loop tries
        // another random number.
        if (fs::create_directories(path_)) break;
    }
}

TempDir::~TempDir() {
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    fs::remove_all(path_, ec);
}

fs::path TempDir::write(const fs::path& relative, const std::string& text) const {
    fs::path file = path_ / relative;
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
    return file;
}

fs::path fixture(const std::string& relative) {
    return fs::path(BRIVANE_FIXTURES) / relative;
}

std::string infoPlist(const std::string& dictBody) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
           "<key>CFBundleIdentifier</key><string>org.brivane.test</string>\n" +
           dictBody + "</dict>\n</plist>\n";
}

PlatformTest::~PlatformTest() {
    // Pending main-queue work runs while the platform is still installed.
    platform::MainQueue::runUntilIdle();
    if (platform::hasShared()) platform::install(nullptr);
}

platform::memory::MemoryPlatform& PlatformTest::installPlatform() {
    return platform::memory::MemoryPlatform::install(bundle_.path(), home_.path());
}

void PlatformTest::writeBundle(const std::string& configXml, const std::string& infoPlistDict) {
    bundle_.write("config.xml", configXml);
    bundle_.write("Info.plist", infoPlist(infoPlistDict));
    bundle_.write("www/index.html", "<html><body>test</body></html>");
}

}  // namespace brv::test
