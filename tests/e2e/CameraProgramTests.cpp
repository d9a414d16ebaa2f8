#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "Platform/Image.h"
#include "Platform/ImageMetadata.h"
#include "ProgramRunner.h"

namespace brv::test {
namespace {
namespace fs = std::filesystem;

// The page takes a picture from the camera (GStreamer's test source, chosen through the
// BRIVANE_CAMERA setting) and picks one in the file chooser (driven by BRIVANE_PICKER_SELECT),
// shows both, stores one in the photo library and reads it back through both URL forms. The
// camera picture carries the fixed test location in its EXIF.
TEST(CameraProgram, PageTakesPicksAndShowsPictures) {
    FixtureBundle bundle("camera");
    TempDir home;
    // A sideways 400x300 picture (EXIF 6) to pick.
    std::vector<std::uint8_t> rgb(400 * 300 * 3, 90);
    auto bytes = *platform::Image::fromPixels({400, 300}, 3, rgb)->encodeJPEG(90);
    platform::MetadataUpdate update;
    update.orientation = 6;
    bytes = *platform::writeMetadata(bytes, update);
    const fs::path pick = home.path() / "sideways.jpg";
    std::ofstream(pick, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    // The location the desktop reports when GeoClue is not there: the fixed one of the defaults.
    fs::create_directories(home.path() / "Library/Preferences");
    std::ofstream(home.path() / "Library/Preferences/org.brivane.e2e.camera.plist")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
           "<key>BrivaneFixedLocation</key><string>-33.86,151.21,12.5</string></dict></plist>\n";
    setenv("BRIVANE_CAMERA", "videotestsrc", 1);
    setenv("BRIVANE_PICKER_SELECT", pick.c_str(), 1);

    RunningProgram program(bundle.path(), home.path(), 110);
    // The camera picture is still there while the page goes on: its EXIF is read before cleanup.
    const bool shown = program.waitForPrefix("E2E camera shown", 90);
    std::optional<platform::GPSPosition> position;
    // No folder (the page never got there): the checks below fail with the program's log.
    std::error_code noFolder;
    for (const auto& item : fs::directory_iterator(home.path() / "tmp", noFolder)) {
        if (!item.path().filename().string().starts_with("brv_photo_")) continue;
        std::ifstream in(item.path(), std::ios::binary);
        std::vector<std::uint8_t> file{std::istreambuf_iterator<char>(in), {}};
        position = platform::readGPSPosition(file);
        auto header = platform::Image::readHeader(file);
        ASSERT_TRUE(header);
        EXPECT_EQ(header->storedSize, (platform::PixelSize{320, 240}));
    }
    const bool finished = program.waitForLine("E2E finished", 90);
    auto run = program.stop();
    unsetenv("BRIVANE_CAMERA");
    unsetenv("BRIVANE_PICKER_SELECT");
    EXPECT_TRUE(shown && finished) << run.text();
    ASSERT_TRUE(position) << run.text();
    EXPECT_NEAR(position->latitude, -static_cast<double>(33.86f), 1e-6);
    EXPECT_NEAR(position->longitude, static_cast<double>(151.21f), 1e-6);
    ASSERT_TRUE(position->altitude);
    EXPECT_NEAR(*position->altitude, 12.5, 1e-6);
    for (const char* line : {
             "E2E camera url brvfile://localhost/temporary/brv_photo_001.jpg",
             "E2E camera shown 320x240",
             "E2E picked data /9j/",
             "E2E picked shown 300x400",
             "E2E asset assets-library://asset/asset.JPG?id=1&ext=JPG",
             "E2E asset bytes true",
         }) {
        EXPECT_TRUE(run.has(line)) << line << "\n" << run.text();
    }
}

}  // namespace
}  // namespace brv::test
