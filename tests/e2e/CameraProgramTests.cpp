#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "Platform/GLibPtr.h"
#include "Platform/Image.h"
#include "Platform/ImageMetadata.h"
#include "ProgramRunner.h"

namespace brv::test {
namespace {
namespace fs = std::filesystem;

std::vector<std::uint8_t> fileBytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The page takes a picture from the camera (GStreamer's test source, chosen through the
// BRIVANE_CAMERA setting) and picks one in the file chooser (driven by BRIVANE_PICKER_SELECT),
// shows both, stores one in the photo library and reads it back through both URL forms. The
// camera picture carries the fixed test location in its EXIF; the picked one keeps its capture
// data but not its own location, maker note or serial numbers, and the photo library's copy has
// no location.
TEST(CameraProgram, PageTakesPicksAndShowsPictures) {
    FixtureBundle bundle("camera");
    TempDir home;
    // A sideways 400x300 picture (EXIF 6) to pick, taken somewhere with a camera that tells who
    // it is.
    std::vector<std::uint8_t> rgb(400 * 300 * 3, 90);
    auto bytes = *platform::Image::fromPixels({400, 300}, 3, rgb)->encodeJPEG(90);
    platform::MetadataUpdate update;
    update.orientation = 6;
    update.fields = {
        {"Exif.Image.Make", "Canon"},
        {"Exif.Image.Model", "Canon EOS 5D"},
        {"Exif.Photo.DateTimeOriginal", "2017:05:04 10:11:12"},
        {"Exif.Photo.BodySerialNumber", "BODY1"},
        {"Exif.Photo.LensSerialNumber", "LENS1"},
        {"Exif.Photo.CameraOwnerName", "Jane Roe"},
        {"Exif.Canon.SerialNumber", "123456"},
        {"Exif.GPSInfo.GPSLatitudeRef", "N"},
        {"Exif.GPSInfo.GPSLatitude", "48/1 51/1 29/1"},
        {"Exif.GPSInfo.GPSLongitudeRef", "E"},
        {"Exif.GPSInfo.GPSLongitude", "2/1 17/1 40/1"},
    };
    bytes = *platform::writeMetadata(bytes, update);
    ASSERT_TRUE(platform::readGPSPosition(bytes));
    ASSERT_EQ(platform::readExif(bytes).count("Exif.Photo.MakerNote"), 1u);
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
        const auto file = fileBytes(item.path());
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
    // The picked picture as the page got it.
    const auto picked = run.starting("E2E picked base64 ");
    ASSERT_EQ(picked.size(), 1u) << run.text();
    gsize length = 0;
    platform::GCharPtr decoded(reinterpret_cast<char*>(g_base64_decode(
        picked[0].substr(std::string("E2E picked base64 ").size()).c_str(), &length)));
    const std::vector<std::uint8_t> pickedBytes(decoded.get(), decoded.get() + length);
    const auto exif = platform::readExif(pickedBytes);
    EXPECT_FALSE(platform::readGPSPosition(pickedBytes));
    EXPECT_EQ(exif.count("Exif.Image.Model") ? exif.at("Exif.Image.Model") : "", "Canon EOS 5D");
    EXPECT_EQ(exif.count("Exif.Photo.DateTimeOriginal"), 1u);
    EXPECT_EQ(exif.count("Exif.Image.Orientation") ? exif.at("Exif.Image.Orientation") : "", "1");
    for (const auto& [key, value] : exif) {
        EXPECT_FALSE(key.starts_with("Exif.GPSInfo.") || key.starts_with("Exif.Canon.") ||
                     key.find("Serial") != std::string::npos ||
                     key.find("Owner") != std::string::npos || key == "Exif.Photo.MakerNote")
            << key << " = " << value;
    }
    // The photo library's pictures carry no location.
    int assets = 0;
    std::error_code noLibrary;
    for (const auto& item :
         fs::directory_iterator(home.path() / "Library/PhotoLibrary", noLibrary)) {
        if (item.path().filename() == "index.json") continue;
        ++assets;
        EXPECT_FALSE(platform::readGPSPosition(fileBytes(item.path()))) << item.path();
    }
    EXPECT_EQ(assets, 1);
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

// A movie picked in the user's files is answered by a copy in the app's temporary folder, whose
// URL the File service reads; the user's own path never reaches the page.
TEST(CameraProgram, APickedMovieIsACopyInTheTemporaryFolder) {
    FixtureBundle bundle("camera", {{"MODE", "movie"}});
    TempDir home;
    const fs::path movie = home.write("Videos/holiday clip.mp4", "the movie's bytes");
    setenv("BRIVANE_PICKER_SELECT", movie.c_str(), 1);
    RunningProgram program(bundle.path(), home.path(), 90);
    const bool finished = program.waitForLine("E2E finished", 80);
    auto run = program.stop();
    unsetenv("BRIVANE_PICKER_SELECT");
    EXPECT_TRUE(finished) << run.text();
    EXPECT_TRUE(run.has("E2E movie url brvfile://localhost/temporary/brv_photo_001.mp4"))
        << run.text();
    EXPECT_TRUE(run.has("E2E movie text the movie's bytes")) << run.text();
    // "cleanup" took the copy; the user's movie is still there.
    EXPECT_FALSE(fs::exists(home.path() / "tmp/brv_photo_001.mp4"));
    EXPECT_TRUE(fs::exists(movie));
}

}  // namespace
}  // namespace brv::test
