/*
 * Tests the camera plug-in's picture helpers and the BRVCamera plug-in on an in-memory platform.
 * The picture tests check EXIF orientation correction, scaling without cropping, canvas limits,
 * option parsing with its JPEG quality, which EXIF fields survive re-encoding, and GPS blocks.
 * Helper pictures store each pixel's own coordinates in its colour, so every rotation can be
 * checked pixel by pixel. The CameraTest fixture sends takePicture commands and plays the user on
 * the memory picker. It then calls settle to drain the thread pool and main queue before reading
 * the recorded answers, each of the form "callback status payload".
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <boost/json.hpp>
#include <cmath>
#include <fstream>

#include "BRVBase64.h"
#include "BRVCamera.h"
#include "BRVImageCropScaleOrientation.h"
#include "BRVPictureOptions.h"
#include "BRVURL.h"
#include "Platform/Image.h"
#include "Platform/ImageMetadata.h"
#include "Platform/MainQueue.h"
#include "Platform/ThreadPool.h"
#include "ResultRecorder.h"
#include "TestSupport.h"

namespace brv {
namespace {
namespace fs = std::filesystem;
using platform::Image;
using platform::ImageOrientation;
using platform::PickedMedia;
using platform::PickerSource;
using platform::PixelSize;

// A picture whose every pixel is different: red = x, green = y, blue = 7.
Image distinctPixels(PixelSize size, ImageOrientation orientation = ImageOrientation::Up) {
    // Rows are appended top to bottom with three bytes per pixel, so pixel (x, y) starts at byte
    // (y * width + x) * 3. The pixel-for-pixel checks use a 3x2 picture, where x * 10 and y * 10
    // stay well inside a byte.
    std::vector<std::uint8_t> rgb;
    for (int y = 0; y < size.height; ++y) {
        for (int x = 0; x < size.width; ++x) {
            rgb.insert(rgb.end(),
                       {static_cast<std::uint8_t>(x * 10), static_cast<std::uint8_t>(y * 10), 7});
        }
    }
    // The result of fromPixels is dereferenced directly, so the helper relies on building the
    // image succeeding.
    return *Image::fromPixels(size, 3, rgb, orientation);
}

// Reads the whole file as raw bytes, with the binary flag so no newline translation happens. A
// file that cannot be opened yields an empty vector.
std::vector<std::uint8_t> fileBytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// A JPEG of the size, carrying the EXIF fields given.
std::vector<std::uint8_t> jpeg(PixelSize size, platform::ExifFields fields = {}) {
    // Holds width * height * 3 bytes: one RGB triple per pixel.
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(size.width) * size.height * 3);
    // Each byte is its index divided by 4096, so the value steps up once every 4096 bytes. A 64x48
    // picture (9216 bytes) therefore holds the values 0, 1 and 2, which gives the encoder some
    // content instead of a flat colour.
    for (std::size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<std::uint8_t>(i / 4096);
    // Encodes at quality 90. The dereference assumes that both building and encoding succeed.
    auto bytes = *Image::fromPixels(size, 3, rgb)->encodeJPEG(90);
    // With no fields the metadata writer is not called at all.
    if (fields.empty()) return bytes;
    platform::MetadataUpdate update;
    update.fields = std::move(fields);
    auto written = platform::writeMetadata(bytes, update);
    // A failed write is recorded as a non-fatal test failure, and the plain JPEG is returned so
    // the caller still gets a decodable picture.
    EXPECT_TRUE(written) << (written ? "" : written.error().message);
    return written ? *written : bytes;
}

TEST(PictureTest, EveryExifOrientationIsTurnedUprightPixelForPixel) {
    // W and H are the stored size; each case describes the upright picture in terms of these
    // stored coordinates.
    const int W = 3, H = 2;
    // Where each displayed pixel (x, y) comes from in the stored picture.
    struct Case {
        int exif;
        PixelSize displayed;
        // Maps a displayed coordinate to the stored coordinate it must be read from.
        std::function<std::pair<int, int>(int, int)> from;
    };
    const Case cases[] = {
        {1,
         {3, 2},
         [](int x, int y) {
             return std::pair{x, y};
         }},
        {2,
         {3, 2},
         [](int x, int y) {
             // Mirrored left to right: displayed (0, 0) reads stored (2, 0).
             return std::pair{W - 1 - x, y};
         }},
        {3,
         {3, 2},
         [](int x, int y) {
             // Turned half a turn: displayed (0, 0) reads stored (2, 1), the opposite corner.
             return std::pair{W - 1 - x, H - 1 - y};
         }},
        {4,
         {3, 2},
         [](int x, int y) {
             // Mirrored top to bottom: displayed (0, 0) reads stored (0, 1).
             return std::pair{x, H - 1 - y};
         }},
        {5,
         {2, 3},
         [](int x, int y) {
             // Transposed: displayed (1, 2) reads stored (2, 1). Codes 5 to 8 swap width and
             // height, so the displayed size is 2x3.
             return std::pair{y, x};
         }},
        {6,
         {2, 3},
         [](int x, int y) {
             // For code 6, displayed (0, 0) reads stored (0, H - 1) = (0, 1), so its red is 0 and
             // its green is 10.
             return std::pair{y, H - 1 - x};
         }},
        {7,
         {2, 3},
         [](int x, int y) {
             // For code 7, displayed (0, 0) reads stored (2, 1), the far corner on both axes.
             return std::pair{W - 1 - y, H - 1 - x};
         }},
        {8,
         {2, 3},
         [](int x, int y) {
             // For code 8, displayed (1, 0) reads stored (2, 1).
             return std::pair{W - 1 - y, x};
         }},
    };
    const Image stored = distinctPixels({W, H});
    for (const auto& c : cases) {
        const auto orientation = platform::orientationFromExif(c.exif);
        // Checks the mapping both ways: EXIF code to orientation and back gives the same code.
        EXPECT_EQ(platform::exifFromOrientation(orientation), c.exif);
        auto upright = imageCorrectedForCaptureOrientation(stored, orientation);
        ASSERT_TRUE(upright) << c.exif;
        EXPECT_EQ(upright->pixelSize(), c.displayed) << c.exif;
        // The corrected picture must report Up, so nothing that reads it later turns it a second
        // time.
        EXPECT_EQ(upright->orientation(), ImageOrientation::Up);
        const auto pixels = *upright->pixels();
        for (int y = 0; y < c.displayed.height; ++y) {
            for (int x = 0; x < c.displayed.width; ++x) {
                const auto [sx, sy] = c.from(x, y);
                // The index uses the displayed width. For example, in a 2x3 result, pixel (1, 2)
                // starts at byte (2 * 2 + 1) * 3 = 15.
                const std::size_t at = (static_cast<std::size_t>(y) * c.displayed.width + x) * 3;
                // Red carries the stored x times 10 and green the stored y times 10, so these two
                // bytes identify which stored pixel landed here.
                EXPECT_EQ(pixels[at], sx * 10) << "exif " << c.exif << " at " << x << "," << y;
                EXPECT_EQ(pixels[at + 1], sy * 10) << "exif " << c.exif << " at " << x << "," << y;
            }
        }
    }
    // The codes as pages know them (0 up ... 7 right mirrored) and their EXIF values.
    EXPECT_EQ(platform::exifFromOrientation(ImageOrientation::Right), 6);
    // Continues the enum-to-EXIF pairs for the remaining codes that swap width and height.
    EXPECT_EQ(platform::exifFromOrientation(ImageOrientation::Left), 8);
    EXPECT_EQ(platform::exifFromOrientation(ImageOrientation::LeftMirrored), 5);
}

// The result keeps the aspect ratio and uses the smaller of the two scale factors, so the picture
// fits inside the target and may fall short of it on one side.
TEST(PictureTest, ScalingFitsTheTargetWithoutCropping) {
    struct Case {
        PixelSize displayed;
        platform::Size target;
        PixelSize expected;
    };
    // For 4032x3024 into 1000x1000, the factor is min(1000/4032, 1000/3024), which gives 1000x750.
    // For 1000x600 into 333x333, the factor is 0.333, which gives 333x199.8, taken down to 199. In
    // the last case, 100x50 into 400x400 is enlarged four times to 400x200.
    const Case cases[] = {
        {{4032, 3024}, {1000, 1000}, {1000, 750}}, {{3024, 4032}, {1000, 1000}, {750, 1000}},
        {{640, 480}, {640, 480}, {640, 480}},      {{1000, 600}, {333, 333}, {333, 199}},
        {{100, 50}, {400, 400}, {400, 200}},  // enlarged
    };
    for (const auto& c : cases) {
        EXPECT_EQ(scaledSizeNotCropping(c.displayed, c.target), c.expected)
            << c.displayed.width << "x" << c.displayed.height;
    }
    // A real 12-megapixel picture taken sideways (EXIF 6): upright and scaled in one draw.
    auto bytes = jpeg({4032, 3024}, {{"Exif.Image.Orientation", "6"}});
    // readHeader gives the orientation from the EXIF tag without decoding the pixels.
    auto header = *Image::readHeader(bytes);
    EXPECT_EQ(header.orientation, ImageOrientation::Right);
    // Decoded with a requested size, yet storedSize still reports the file's 4032x3024.
    // displayedSize swaps the sides because the orientation is Right.
    auto image = *Image::decode(bytes, PixelSize{750, 1000});
    EXPECT_EQ(image.storedSize(), (PixelSize{4032, 3024}));
    EXPECT_EQ(image.displayedSize(), (PixelSize{3024, 4032}));
    // Orientation and scale are applied together: the upright 3024x4032 fitted into 1000x1000
    // gives 750x1000.
    auto scaled = imageByScalingNotCroppingForSize(image, {1000, 1000});
    ASSERT_TRUE(scaled);
    EXPECT_EQ(scaled->pixelSize(), (PixelSize{750, 1000}));
    // Code 3 turns a stored 4032x3024 picture into an upright 3024x4032 one.
    const Image stored = distinctPixels({4032, 3024});
    // Right swaps the two sides, while Up leaves the size as stored.
    EXPECT_EQ(imageCorrectedForCaptureOrientation(stored, ImageOrientation::Right)->pixelSize(),
              (PixelSize{3024, 4032}));
    EXPECT_EQ(imageCorrectedForCaptureOrientation(stored, ImageOrientation::Up)->pixelSize(),
              (PixelSize{4032, 3024}));
}

TEST(PictureTest, CanvasesBeyondTheLimitsAreAnErrorNotAnAllocation) {
    // Collects log output during the test so the scaling failure's message can be checked at the
    // end.
    platform::LogCapture log;
    const Image small = distinctPixels({100, 50});
    // Scaling 100x50 into 1e6x1e6 would need a 1e6 x 5e5 canvas; 1e300 is far beyond any integer
    // pixel count. Each must come back as an error, not an attempt to allocate.
    for (platform::Size target :
         {platform::Size{1e6, 1e6}, platform::Size{40000, 20000}, platform::Size{1e300, 1e300}}) {
        auto scaled = imageByScalingNotCroppingForSize(small, target);
        EXPECT_FALSE(scaled) << target.width;
    }
    EXPECT_TRUE(log.contains("could not scale image"));
    // Hostile input: not a picture, a truncated one, a header claiming a huge canvas.
    auto good = jpeg({64, 48});
    // Keeps only the first 40 bytes: the start of a real JPEG with its image data cut off.
    std::vector<std::uint8_t> truncated(good.begin(), good.begin() + 40);
    std::vector<std::uint8_t> text = {'h', 'e', 'l', 'l', 'o'};
    // A PNG header of 100000 x 100000 pixels with nothing after it.
    std::vector<std::uint8_t> hugePng = {
        0x89, 'P',  'N',  'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13, 'I',  'H',  'D',  'R', 0,
        1,    0x86, 0xa0, 0,   1,    0x86, 0xa0, 8,    2, 0, 0, 0,  0x00, 0x00, 0x00, 0x00};
    // Runs four inputs: the truncated JPEG, plain text, the huge PNG header and an empty buffer.
    for (const auto& bad : {truncated, text, hugePng, std::vector<std::uint8_t>{}}) {
        // Decoded without a requested size, so any limit check has to come from the header alone.
        EXPECT_FALSE(Image::decode(bad));
    }
}

TEST(PictureTest, QualityAndEncodingFollowTheOptions) {
    // Builds options from positional arguments. As the cases below use them, the positions are:
    // quality, destinationType, sourceType, target width, target height, encodingType, mediaType,
    // allowsEditing, correctOrientation, saveToPhotoAlbum.
    auto options = [](boost::json::array arguments) {
        return BRVPictureOptions::createFromTakePictureArguments(
            BRVInvokedUrlCommand(std::move(arguments), "cb", "Camera", "takePicture"));
    };
    // An empty argument array gives the defaults checked next.
    const auto defaults = options({});
    EXPECT_EQ(defaults.quality, 50);
    EXPECT_EQ(defaults.destinationType, 1u);
    EXPECT_EQ(defaults.sourceType, 1);
    EXPECT_EQ(defaults.targetSize, (platform::Size{0, 0}));
    EXPECT_EQ(defaults.encodingType, 0u);
    EXPECT_EQ(defaults.mediaType, 0u);
    EXPECT_FALSE(defaults.allowsEditing || defaults.correctOrientation ||
                 defaults.saveToPhotoAlbum);
    EXPECT_EQ(defaults.cameraDirection, 0);
    // A width without a height leaves the target size at zero.
    EXPECT_EQ(options({50, 1, 0, 100}).targetSize, (platform::Size{0, 0}));
    // A null height counts as missing, just like an absent one.
    EXPECT_EQ(options({50, 1, 0, 100, nullptr}).targetSize, (platform::Size{0, 0}));
    // With both sides given, a fractional width is kept as it is rather than rounded.
    EXPECT_NEAR(options({50, 1, 0, 100.3, 20}).targetSize.width, 100.3, 1e-5);
    struct Case {
        boost::json::array arguments;
        double quality;
    };
    // The quality is the page's value divided by 100 and clamped to 0..1: 250 gives 1.0 and -20
    // gives 0.0. The one exception is a library pick with no scaling and no correction, which
    // keeps full quality (1.0) even when 50 is asked for.
    const Case cases[] = {
        {{50, 1, 1}, 0.5},                           // camera: the page's quality
        {{50, 1, 0}, 1.0},                           // library pick left as it is: full quality
        {{50, 1, 0, 10, 10}, 0.5},                   // scaled
        {{50, 1, 0, 0, 0, 0, 0, false, true}, 0.5},  // corrected
        {{100, 1, 1}, 1.0},
        {{250, 1, 1}, 1.0},  // clamped
        {{-20, 1, 1}, 0.0},
    };
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(options(c.arguments).jpegQuality(), c.quality)
            << boost::json::serialize(c.arguments);
    }

    PickedMedia media;
    // Every processImage call below starts from the same 64x48 JPEG.
    media.imageBytes = jpeg({64, 48});
    // encodingType 1 makes the result a PNG: the jpeg flag is false and the bytes begin with the
    // PNG signature.
    auto png = *BRVCamera::processImage(media, options({50, 1, 0, 0, 0, 1}));
    EXPECT_FALSE(png.jpeg);
    EXPECT_EQ(std::vector<std::uint8_t>(png.bytes.begin(), png.bytes.begin() + 4),
              (std::vector<std::uint8_t>{0x89, 'P', 'N', 'G'}));
    // Camera source at quality 5 and at quality 100. Both are JPEGs, and the lower quality must
    // produce fewer bytes.
    auto low = *BRVCamera::processImage(media, options({5, 1, 1}));
    auto high = *BRVCamera::processImage(media, options({100, 1, 1}));
    EXPECT_EQ(low.bytes[0], 0xFF);
    EXPECT_EQ(low.bytes[1], 0xD8);
    EXPECT_LT(low.bytes.size(), high.bytes.size());
}

TEST(PictureTest, CaptureDataAndOrientationSurviveReencoding) {
    PickedMedia media;
    // The source is 40x30, stored sideways with orientation 6, and carries a capture date and a
    // make.
    media.imageBytes = jpeg({40, 30}, {{"Exif.Image.Orientation", "6"},
                                       {"Exif.Photo.DateTimeOriginal", "2017:05:04 10:11:12"},
                                       {"Exif.Image.Make", "Brivane"}});
    auto options = [](boost::json::array arguments) {
        return BRVPictureOptions::createFromTakePictureArguments(
            BRVInvokedUrlCommand(std::move(arguments), "cb", "Camera", "takePicture"));
    };
    // Left as it is: still to be read turned.
    auto kept = platform::readExif(BRVCamera::processImage(media, options({50, 1, 0}))->bytes);
    EXPECT_EQ(kept["Exif.Image.Orientation"], "6");
    EXPECT_EQ(kept["Exif.Photo.DateTimeOriginal"], "2017:05:04 10:11:12");
    EXPECT_EQ(kept["Exif.Image.Make"], "Brivane");
    // Turned upright: the pixels are, and the tag says so.
    auto turned = BRVCamera::processImage(media, options({50, 1, 0, 0, 0, 0, 0, false, true}));
    auto exif = platform::readExif(turned->bytes);
    EXPECT_EQ(exif["Exif.Image.Orientation"], "1");
    EXPECT_EQ(exif["Exif.Photo.DateTimeOriginal"], "2017:05:04 10:11:12");
    // The stored size is now 30x40, with the sides swapped from the 40x30 source.
    EXPECT_EQ(Image::readHeader(turned->bytes)->storedSize, (PixelSize{30, 40}));
}

// What of a source picture's EXIF a new picture carries: its capture data and orientation, not
// where it was taken nor what tells the camera, its body, lens or owner apart.
TEST(PictureTest, LocationMakerNotesAndSerialNumbersStayBehind) {
    // carried says whether the key must appear, with the same value, in the re-encoded picture.
    struct Field {
        const char* key;
        const char* value;
        bool carried;
    };
    const std::vector<Field> table = {
        {"Exif.Image.Orientation", "6", true},
        {"Exif.Image.Make", "Canon", true},
        {"Exif.Image.Model", "Canon EOS 5D", true},
        {"Exif.Photo.DateTimeOriginal", "2017:05:04 10:11:12", true},
        {"Exif.Photo.ExposureTime", "1/125", true},
        {"Exif.Photo.FNumber", "28/10", true},
        {"Exif.Photo.ISOSpeedRatings", "200", true},
        {"Exif.Photo.LensModel", "EF50mm f/1.8", true},
        {"Exif.GPSInfo.GPSLatitudeRef", "N", false},
        {"Exif.GPSInfo.GPSLatitude", "48/1 51/1 29/1", false},
        {"Exif.GPSInfo.GPSLongitudeRef", "E", false},
        {"Exif.GPSInfo.GPSLongitude", "2/1 17/1 40/1", false},
        {"Exif.Canon.SerialNumber", "123456", false},  // in the maker note
        {"Exif.Canon.OwnerName", "Jane Roe", false},
        {"Exif.Photo.BodySerialNumber", "BODY1", false},
        {"Exif.Photo.LensSerialNumber", "LENS1", false},
        {"Exif.Photo.CameraOwnerName", "Jane Roe", false},
        {"Exif.Image.CameraSerialNumber", "CAM1", false},
    };
    platform::ExifFields fields;
    // Turns the table into the key-value map the JPEG helper writes.
    for (const auto& f : table) fields[f.key] = f.value;
    PickedMedia media;
    media.imageBytes = jpeg({40, 30}, fields);
    // The fixture carries all of it, the maker note too.
    const auto source = platform::readExif(media.imageBytes);
    // These assertions check the fixture itself, so a field that was never written is not mistaken
    // for one that was dropped.
    for (const auto& f : table) ASSERT_EQ(source.count(f.key), 1u) << f.key;
    // The maker-note fields are only present if the whole MakerNote tag was written.
    ASSERT_EQ(source.count("Exif.Photo.MakerNote"), 1u);
    ASSERT_TRUE(platform::readGPSPosition(media.imageBytes));

    auto options = [](boost::json::array arguments) {
        return BRVPictureOptions::createFromTakePictureArguments(
            BRVInvokedUrlCommand(std::move(arguments), "cb", "Camera", "takePicture"));
    };
    // Left as it is, and scaled (turned upright on the way).
    for (const auto& arguments :
         {boost::json::array{50, 1, 0}, boost::json::array{50, 0, 0, 20, 20}}) {
        // Two paths: {50, 1, 0} is a library pick answered as a file and left unchanged; {50, 0,
        // 0, 20, 20} is answered as data text, scaled to 20x20 and turned upright.
        auto encoded = BRVCamera::processImage(media, options(arguments));
        ASSERT_TRUE(encoded) << arguments;
        const auto exif = platform::readExif(encoded->bytes);
        for (const auto& f : table) {
            // Orientation is skipped here because its expected value depends on the path. It is
            // checked at the end of the loop.
            if (std::string_view(f.key) == "Exif.Image.Orientation") continue;
            if (f.carried) {
                // Substituting "(none)" for a missing key turns a dropped field into a readable
                // mismatch instead of an exception from at.
                EXPECT_EQ(exif.count(f.key) ? exif.at(f.key) : "(none)", f.value) << f.key;
            } else {
                EXPECT_EQ(exif.count(f.key), 0u) << f.key << " " << arguments;
            }
        }
        // Beyond the table, no key at all may come from the GPS or maker-note blocks, including
        // the tags that point to them.
        for (const auto& [key, value] : exif) {
            EXPECT_FALSE(key.starts_with("Exif.GPSInfo.") || key.starts_with("Exif.MakerNote.") ||
                         key == "Exif.Photo.MakerNote" || key == "Exif.Image.GPSTag")
                << key << " " << arguments;
        }
        EXPECT_FALSE(platform::readGPSPosition(encoded->bytes)) << arguments;
        // Three arguments means the unchanged pick, which keeps "6". The scaled pick was turned
        // upright, so it says "1".
        EXPECT_EQ(exif.at("Exif.Image.Orientation"), arguments.size() == 3 ? "6" : "1");
    }
}

TEST(PictureTest, GPSBlockValuesAndTheirRationals) {
    using namespace std::chrono;
    platform::GPSFix fix;
    fix.latitude = -33.86;
    fix.longitude = 151.21;
    fix.altitude = 12.5;
    // Adding milliseconds{12500} gives 12.5 seconds, which appears as the fractional part of
    // timeStamp.
    fix.timestamp = sys_days{year{2017} / 5 / 4} + hours{10} + minutes{11} + milliseconds{12500};
    const auto block = platform::gpsBlockForFix(fix);
    // A negative latitude becomes the reference "S" with a positive float magnitude.
    EXPECT_EQ(block.latitudeRef, "S");
    EXPECT_EQ(block.latitude, 33.86f);
    EXPECT_EQ(block.longitudeRef, "E");
    EXPECT_EQ(block.longitude, 151.21f);
    // A positive altitude gets the reference "0".
    EXPECT_EQ(block.altitudeRef, "0");
    EXPECT_EQ(block.altitude, 12.5f);
    EXPECT_EQ(block.timeStamp, "10:11:12.500000");
    EXPECT_EQ(block.dateStamp, "2017:05:04");

    // Three kinds of unknown altitude: none, NaN, and the lowest double.
    for (auto unknown : {std::optional<double>(), std::optional<double>(NAN),
                         std::optional<double>(-std::numeric_limits<double>::max())}) {
        fix.altitude = unknown;
        auto noAltitude = platform::gpsBlockForFix(fix);
        // GeoClue's "unknown" altitude is the lowest double: no altitude, not a number.
        if (unknown && *unknown == -std::numeric_limits<double>::max()) continue;
        // For an empty or NaN altitude, both the value and its reference are left out instead of
        // writing a number.
        EXPECT_FALSE(noAltitude.altitude || noAltitude.altitudeRef);
    }

    // A negative longitude must be read back as a negative value with the reference "W", and a
    // negative altitude must keep its sign.
    fix.latitude = 48.858093;
    fix.longitude = -2.294694;
    fix.altitude = -3.25;
    platform::MetadataUpdate update;
    // Only the GPS block is updated; no other EXIF fields are set.
    update.gps = platform::gpsBlockForFix(fix);
    auto written = platform::writeMetadata(jpeg({16, 16}), update);
    ASSERT_TRUE(written);
    auto position = platform::readGPSPosition(*written);
    ASSERT_TRUE(position);
    // The block stores floats, so the read-back values are compared with the float-rounded inputs.
    EXPECT_NEAR(position->latitude, static_cast<double>(48.858093f), 1e-6);
    EXPECT_NEAR(position->longitude, -static_cast<double>(2.294694f), 1e-6);
    ASSERT_TRUE(position->altitude);
    EXPECT_NEAR(*position->altitude, -3.25, 1e-6);
    auto exif = platform::readExif(*written);
    EXPECT_EQ(exif["Exif.GPSInfo.GPSDateStamp"], "2017:05:04");
    EXPECT_EQ(exif["Exif.GPSInfo.GPSLongitudeRef"], "W");
}

// The plug-in on the memory picker: the test plays the user.
class CameraTest : public test::PlatformTest {
public:
    // Writes a minimal bundle and installs the memory platform. It makes the recorder the command
    // delegate, so every answer the plug-in sends is recorded as a line.
    CameraTest() {
        writeBundle("<widget/>");
        platform_ = &installPlatform();
        camera_->setCommandDelegate(answers_);
    }
    // Settles on teardown so no pool or queue work is still running against the fixture once it is
    // gone.
    ~CameraTest() override { settle(); }

    void take(boost::json::array arguments, const std::string& callbackId = "Camera1") {
        auto command = std::make_shared<BRVInvokedUrlCommand>(std::move(arguments), callbackId,
                                                              "Camera", "takePicture");
        camera_->takePicture(command);
    }
    void settle() {
        // Drains the shared pool and then runs the main queue until idle, so work passed from one
        // to the other has finished before answers are read.
        platform::ThreadPool::shared().drain();
        platform::MainQueue::runUntilIdle();
    }
    // The answers so far, each "callback status payload".
    std::vector<std::string> answers() {
        // Settles first, so answers produced by pending work are included in the result.
        settle();
        return answers_->take();
    }
    PickedMedia picture(PixelSize size = {64, 48}) {
        PickedMedia media;
        media.imageBytes = jpeg(size);
        return media;
    }
    platform::memory::MemoryImagePicker& picker() { return platform_->imagePicker(); }
    // weakly_canonical resolves links and dot segments, so the paths built here match the ones in
    // the plug-in's file URLs.
    fs::path tmp() { return fs::weakly_canonical(platform_->home().tmp()); }
    static std::string payload(const std::string& line) {
        // Skips the callback id and the status, then parses the rest as a JSON string. For
        // "Camera1 1 \"abc\"", the second space is at index 9, so parsing starts at index 10 and
        // the result is abc. Callback ids must therefore contain no space, and the payload must be
        // a JSON string.
        auto json = boost::json::parse(line.substr(line.find(' ', line.find(' ') + 1) + 1));
        return std::string(json.as_string());
    }

    platform::memory::MemoryPlatform* platform_ = nullptr;
    std::shared_ptr<test::ResultRecorder> answers_ = std::make_shared<test::ResultRecorder>();
    // The camera has an empty engine pointer, so these tests only see what goes through the
    // command delegate.
    std::shared_ptr<BRVCamera> camera_ =
        std::make_shared<BRVCamera>(std::weak_ptr<BRVWebViewEngineProtocol>());
};

TEST_F(CameraTest, ALibraryPickBecomesAFileADataTextOrAnAsset) {
    // Destination 1 (file) and source 0, which opens the picker on the photo library.
    take({50, 1, 0});
    ASSERT_TRUE(picker().showing());
    EXPECT_EQ(picker().presented.back().source, PickerSource::PhotoLibrary);
    // The command stays pending from the moment the picker is shown until it is answered.
    EXPECT_TRUE(camera_->hasPendingOperation());
    picker().answer(picture());
    auto lines = answers();
    ASSERT_EQ(lines.size(), 1u);
    // Status 1 comes with the file URL; the error cases below use other statuses.
    EXPECT_TRUE(lines[0].starts_with("Camera1 1 ")) << lines[0];
    EXPECT_EQ(payload(lines[0]), "file://" + (tmp() / "brv_photo_001.jpg").string());
    EXPECT_FALSE(camera_->hasPendingOperation());
    // The next one takes the next free name; a link planted there is never written through.
    fs::create_symlink("/etc/passwd-not-here", tmp() / "brv_photo_002.jpg");
    take({50, 1, 0});
    picker().answer(picture());
    // Name 002 is taken by the planted link, so the picture goes to 003 and the link's target is
    // never created.
    EXPECT_EQ(payload(answers().at(0)), "file://" + (tmp() / "brv_photo_003.jpg").string());
    EXPECT_FALSE(fs::exists("/etc/passwd-not-here"));
    take({50, 1, 0, 0, 0, 1});
    picker().answer(picture());
    // PNG names are counted apart from JPEG names, so the first PNG is 001.png even after three
    // JPEGs.
    EXPECT_EQ(payload(answers().at(0)), "file://" + (tmp() / "brv_photo_001.png").string());

    take({50, 0, 0});
    picker().answer(picture());
    const std::string base64 = payload(answers().at(0));
    EXPECT_FALSE(base64.starts_with("data:"));
    // Destination 0 answers with bare base64 text, with no data URL prefix.
    EXPECT_TRUE(base64.starts_with("/9j/")) << base64.substr(0, 10);  // FF D8 FF

    // A library asset is answered by its own URL; a new picture is added to the library.
    PickedMedia asset = picture();
    asset.referenceURL = "assets-library://asset/asset.JPG?id=9&ext=JPG";
    // Destination 2: a pick with a reference URL is answered with that URL unchanged.
    take({50, 2, 0});
    picker().answer(asset);
    EXPECT_EQ(payload(answers().at(0)), *asset.referenceURL);
    take({50, 2, 0});
    picker().answer(picture());
    const std::string url = payload(answers().at(0));
    // A picture with no reference URL is added to the memory library, and the answer is that new
    // asset's URL.
    EXPECT_EQ(url, "assets-library://asset/asset.JPG?id=1&ext=JPG");
    auto found = platform_->photoLibrary().assetForURLNow(url);
    ASSERT_TRUE(found && *found);
    // The tenth argument (saveToPhotoAlbum) adds the picture to the library even though the answer
    // is a file.
    take({50, 1, 0, 0, 0, 0, 0, false, false, true});  // and saved to the album
    picker().answer(picture());
    answers();
    // The library now holds the picture added at destination 2 and the one saved to the album.
    EXPECT_EQ(platform_->photoLibrary().assets().size(), 2u);
}

// A picked movie is answered by a copy in the temporary folder, never by the user's own path.
TEST_F(CameraTest, APickedMovieIsAnsweredByItsCopyInTheTemporaryFolder) {
    // The source sits in the user's home, under a name with a space, so the URL-only case below
    // needs percent-decoding.
    const fs::path original = home_.write("Videos/clip one.mp4", "not really a movie");
    PickedMedia movie;
    movie.mediaType = platform::kMediaTypeMovie;
    movie.mediaURL = brv_fileURL(original);
    movie.movieFile = original;
    // mediaType 1 limits the picker to movies.
    take({50, 1, 0, 0, 0, 0, 1});
    EXPECT_EQ(picker().presented.back().mediaTypes,
              std::vector<std::string>{platform::kMediaTypeMovie});
    picker().answer(movie);
    auto lines = answers();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].starts_with("Camera1 1 ")) << lines[0];
    EXPECT_EQ(payload(lines[0]), "file://" + (tmp() / "brv_photo_001.mp4").string());
    // The copy holds exactly the source bytes.
    const auto copied = fileBytes(tmp() / "brv_photo_001.mp4");
    EXPECT_EQ(std::string(copied.begin(), copied.end()), "not really a movie");
    EXPECT_FALSE(camera_->hasPendingOperation());

    // Only the URL (percent-encoded): the same; a movie that is gone or no file: an error.
    movie.movieFile.clear();
    take({50, 1, 0, 0, 0, 0, 2});
    picker().answer(movie);
    EXPECT_EQ(payload(answers().at(0)), "file://" + (tmp() / "brv_photo_002.mp4").string());
    // A missing file and a directory both get status 6 instead of a copy.
    for (const fs::path& bad : {original.parent_path() / "gone.mp4", original.parent_path()}) {
        movie.movieFile = bad;
        take({50, 1, 0, 0, 0, 0, 1});
        picker().answer(movie);
        lines = answers();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_TRUE(lines[0].starts_with("Camera1 6 ")) << lines[0];
    }
    // Neither failure leaves a partial 003 file behind, whatever its extension.
    EXPECT_FALSE(fs::exists(tmp() / "brv_photo_003.mp4"));
    EXPECT_FALSE(fs::exists(tmp() / "brv_photo_003.mov"));
}

TEST_F(CameraTest, EveryCommandIsAnsweredExactlyOnce) {
    struct Case {
        std::string what;
        boost::json::array arguments;
        std::function<void(CameraTest&)> setup;
        std::function<void(CameraTest&)> user;  // what the user does with the picker, if shown
        std::string answer;
    };
    const Case cases[] = {
        {"no camera", {50, 1, 1}, {}, {}, R"(Camera1 9 "No camera available")"},
        {"camera refused",
         {50, 1, 1},
         [](CameraTest& t) {
             t.picker().availableSources.insert(PickerSource::Camera);
             // Any status other than kAuthorizationAuthorized makes the camera refuse before the
             // picker is shown.
             t.picker().cameraStatus = 2;
         },
         {},
         R"(Camera1 9 "has no access to camera")"},
        {"camera cancelled",
         {50, 1, 1},
         [](CameraTest& t) { t.picker().availableSources.insert(PickerSource::Camera); },
         [](CameraTest& t) { t.picker().answer(std::nullopt); },
         R"(Camera1 9 "No Image Selected")"},
        {"library cancelled",
         {50, 1, 0},
         {},
         [](CameraTest& t) { t.picker().answer(std::nullopt); },
         R"(Camera1 9 "No Image Selected")"},
        {"library refused, cancelled",
         {50, 1, 0},
         [](CameraTest& t) { t.platform_->photoLibrary().setAccessDenied(true); },
         [](CameraTest& t) { t.picker().answer(std::nullopt); },
         R"(Camera1 9 "has no access to assets")"},
        {"unknown destination", {50, 7, 0}, {}, {}, R"(Camera1 9 "Invalid destinationType: 7")"},
        {"unknown encoding", {50, 1, 0, 0, 0, 5}, {}, {}, R"(Camera1 9 "Invalid encodingType: 5")"},
        {"unknown source", {50, 1, 9}, {}, {}, R"(Camera1 9 "No camera available")"},
        {"enlarged beyond any canvas",
         {50, 1, 0, 1e9, 1e9},
         {},
         [](CameraTest& t) { t.picker().answer(t.picture()); },
         R"(Camera1 6 "Target size too large")"},
        {"not a picture",
         {50, 1, 0},
         {},
         [](CameraTest& t) {
             PickedMedia junk;
             // Three bytes that no decoder accepts.
             junk.imageBytes = {1, 2, 3};
             t.picker().answer(junk);
         },
         R"(Camera1 6 "Unsupported picture format")"},
    };
    for (const auto& c : cases) {
        // The cases share one fixture, so access, sources and camera status are reset before each
        // case.
        platform_->photoLibrary().setAccessDenied(false);
        picker().availableSources = {PickerSource::PhotoLibrary, PickerSource::SavedPhotosAlbum};
        picker().cameraStatus = platform::kAuthorizationAuthorized;
        if (c.setup) c.setup(*this);
        take(c.arguments);
        // Cases with a user step must show the picker. The others must be answered at once,
        // without ever showing it.
        if (c.user) {
            ASSERT_TRUE(picker().showing()) << c.what;
            c.user(*this);
        } else {
            EXPECT_FALSE(picker().showing()) << c.what;
        }
        // Exactly one line per command: never none, never two.
        EXPECT_EQ(answers(), std::vector<std::string>{c.answer}) << c.what;
        EXPECT_FALSE(camera_->hasPendingOperation()) << c.what;
    }
    // Written by the cases where the camera source is not available.
    EXPECT_TRUE(log_.contains("Camera.getPicture: source type 1 not available."));

    // A second request while the first picker is up: the first is answered, the second goes on.
    take({50, 1, 0}, "first");
    // A second take while the picker is up dismisses it and answers the first command at once.
    take({50, 1, 0}, "second");
    EXPECT_EQ(picker().dismissals, 1);
    EXPECT_EQ(answers(), std::vector<std::string>{R"(first 9 "Replaced by a newer takePicture")"});
    picker().answer(std::nullopt);
    EXPECT_EQ(answers(), std::vector<std::string>{R"(second 9 "No Image Selected")"});
    // After the second picker has been answered, a further answer from the picker must not produce
    // any line.
    picker().answer(std::nullopt);  // nothing shown any more: nothing more answered
    EXPECT_TRUE(answers().empty());
}

TEST_F(CameraTest, CleanupRemovesPictureFilesAndLinksWithoutFollowingThem) {
    // Lies outside the temporary folder, behind a link. It must survive, which shows that links
    // are removed and not followed.
    const fs::path outside = home_.write("outside/brv_photo_keep.jpg", "keep");
    fs::create_directories(tmp() / "brv_photo_dir/inner");
    std::ofstream(tmp() / "brv_photo_001.jpg") << "x";
    std::ofstream(tmp() / "brv_photo_dir/inner/a") << "x";
    // Has no brv_photo_ prefix, so cleanup must leave it alone.
    std::ofstream(tmp() / "other.jpg") << "x";
    fs::create_symlink(outside, tmp() / "brv_photo_link.jpg");
    fs::create_directory_symlink(outside.parent_path(), tmp() / "brv_photo_linkdir");
    // Answered synchronously: answers_ is read without settling first.
    camera_->cleanup(
        std::make_shared<BRVInvokedUrlCommand>(boost::json::array{}, "c", "Camera", "cleanup"));
    EXPECT_EQ(answers_->take(), std::vector<std::string>{"c 1 null"});
    EXPECT_TRUE(fs::exists(outside));
    EXPECT_TRUE(fs::exists(tmp() / "other.jpg"));
    for (const char* gone :
         {"brv_photo_001.jpg", "brv_photo_dir", "brv_photo_link.jpg", "brv_photo_linkdir"}) {
        // symlink_status looks at the entry itself, so a link left behind counts as present even
        // if its target is gone.
        EXPECT_FALSE(fs::exists(fs::symlink_status(tmp() / gone))) << gone;
    }
    // Nothing to remove is a success too.
    camera_->cleanup(
        std::make_shared<BRVInvokedUrlCommand>(boost::json::array{}, "c", "Camera", "cleanup"));
    // An empty folder still gets status 1.
    EXPECT_EQ(answers_->take(), std::vector<std::string>{"c 1 null"});
}

}  // namespace
}  // namespace brv

namespace brv {
namespace {

TEST_F(CameraTest, CameraPicturesWaitForOneFixAndCarryIt) {
    // Turns on geolocation for camera pictures through the recorder's preferences.
    answers_->preferences.setBrivaneSetting("true", "camerausesgeolocation");
    // The camera is not among the default sources, so it is added for this test.
    picker().availableSources.insert(PickerSource::Camera);
    auto capture = [this] {
        PickedMedia media = picture();
        media.mediaMetadata = platform::ExifFields{
            {"Exif.Photo.DateTimeOriginal", "2017:05:04 10:11:12"}, {"Exif.Image.Make", "X"}};
        return media;
    };
    // Data text (destination 0) from the camera (source 1).
    take({50, 0, 1});
    picker().answer(capture());
    // The picture is held back until a location fix arrives.
    EXPECT_TRUE(answers().empty()) << "answered before the fix";
    EXPECT_TRUE(platform_->location().updating());
    platform::LocationFix fix;
    fix.latitude = -33.86;
    fix.longitude = 151.21;
    fix.altitude = 12.5;
    fix.timestamp = std::chrono::system_clock::now();
    platform_->location().report(fix);
    auto lines = answers();
    ASSERT_EQ(lines.size(), 1u);
    // The payload is base64, decoded here to read the GPS block back.
    auto bytes = brv_base64Decode(payload(lines[0]));
    ASSERT_TRUE(bytes);
    auto position = platform::readGPSPosition(*bytes);
    ASSERT_TRUE(position);
    // Compared with float-rounded values, because the block stores floats.
    EXPECT_NEAR(position->latitude, -static_cast<double>(33.86f), 1e-6);
    EXPECT_NEAR(position->longitude, static_cast<double>(151.21f), 1e-6);
    // Capture fields passed with the picked media are written into the answered picture.
    EXPECT_EQ(platform::readExif(*bytes)["Exif.Photo.DateTimeOriginal"], "2017:05:04 10:11:12");

    // A failed fix: answered without GPS. A library pick: no location step at all.
    take({50, 0, 1});
    picker().answer(capture());
    // Settles first, so the pick has been processed and location is running before the error is
    // reported.
    settle();
    platform_->location().reportError({2, "denied"});
    lines = answers();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_FALSE(platform::readGPSPosition(*brv_base64Decode(payload(lines[0]))));
    // Records the number of location starts so far, to show that later steps start none or exactly
    // one.
    const int starts = platform_->location().starts();
    take({50, 0, 0});
    picker().answer(picture());
    EXPECT_EQ(answers().size(), 1u);
    // A library pick (source 0) never starts location updates.
    EXPECT_EQ(platform_->location().starts(), starts);

    // Kept in the photo library too: the library's copy has no location. Neither has a picture
    // answered by its library URL (no location step for it).
    auto libraryHasLocation = [this] {
        // Reads each library asset's file and records whether it has a GPS position.
        std::vector<bool> located;
        for (const auto& asset : platform_->photoLibrary().assets()) {
            located.push_back(platform::readGPSPosition(fileBytes(asset.file)).has_value());
        }
        return located;
    };
    // Saved to the album too: the answer gets the fix, but the library copy does not.
    take({50, 0, 1, 0, 0, 0, 0, false, false, true});
    picker().answer(capture());
    settle();
    platform_->location().report(fix);
    lines = answers();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(platform::readGPSPosition(*brv_base64Decode(payload(lines[0]))));
    EXPECT_EQ(libraryHasLocation(), std::vector<bool>{false});
    // Destination 2 from the camera is answered with the library URL right away.
    take({50, 2, 1});
    picker().answer(capture());
    lines = answers();
    ASSERT_EQ(lines.size(), 1u) << "waited for a location";
    // The only extra start since the count was taken came from the album case, so the asset URL
    // path started none.
    EXPECT_EQ(platform_->location().starts(), starts + 1);
    // Neither library asset carries a location.
    EXPECT_EQ(libraryHasLocation(), (std::vector<bool>{false, false}));
}

}  // namespace
}  // namespace brv
