#pragma once
// Shared pieces of the unit tests: temporary folders, fixture bundles and a fresh memory platform.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "Platform/Log.h"
#include "Platform/memory/MemoryPlatform.h"

namespace brv::test {

// A folder removed when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    // Writes a file below the folder (creating its parents) and returns its path.
    std::filesystem::path write(const std::filesystem::path& relative,
                                const std::string& text) const;

private:
    std::filesystem::path path_;
};

std::filesystem::path fixture(const std::string& relative);

// A test with a temporary bundle (filled by the test) and home, a memory platform installed on
// demand and the log captured.
class PlatformTest : public ::testing::Test {
protected:
    ~PlatformTest() override;
    // Installs a memory platform over bundle_ (call after writing the bundle's files).
    platform::memory::MemoryPlatform& installPlatform();
    // A bundle with Info.plist and config.xml as given, and www/index.html.
    void writeBundle(const std::string& configXml, const std::string& infoPlistDict = {});

    TempDir bundle_;
    TempDir home_;
    platform::LogCapture log_;
};

std::string infoPlist(const std::string& dictBody);

}  // namespace brv::test
