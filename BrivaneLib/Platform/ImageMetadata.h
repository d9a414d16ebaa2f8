#pragma once
// Picture metadata (EXIF, with its GPS block) read from and written into encoded pictures, with
// exiv2. Writing merges into what the source picture carried, so its capture data and orientation
// survive a re-encoding; only the fields named in the update change. What tells where a picture
// was taken or whose camera took it is not carried over (see carriesExifKey).
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "Image.h"
#include "Result.h"

namespace brv::platform {

// EXIF fields by exiv2 key ("Exif.Photo.DateTimeOriginal") with their values as text.
using ExifFields = std::map<std::string, std::string>;

// One location fix.
struct GPSFix {
    double latitude = 0;
    double longitude = 0;
    // None when the altitude is unknown.
    std::optional<double> altitude;
    std::chrono::system_clock::time_point timestamp;
};

// The GPS block a picture receives for a fix: the references as letters, the magnitudes as
// single-precision numbers, the time and date of the fix as text in UTC.
struct GPSBlock {
    std::string latitudeRef;   // "N" or "S"
    float latitude = 0;        // degrees, not negative
    std::string longitudeRef;  // "E" or "W"
    float longitude = 0;
    std::optional<std::string> altitudeRef;  // "0" above sea level, "1" below
    std::optional<float> altitude;           // metres, not negative
    std::string timeStamp;                   // "HH:mm:ss.SSSSSS"
    std::string dateStamp;                   // "yyyy:MM:dd"
};

GPSBlock gpsBlockForFix(const GPSFix& fix);

// Whether a field of a source picture's EXIF is carried into a new picture: the capture data
// and the orientation are; the GPS block (a new one comes only from a location fix), maker notes
// (whose vendor blocks hold serial numbers and more) and the serial numbers and owner name of the
// camera, its body and lens are not.
bool carriesExifKey(const std::string& key);

struct MetadataUpdate {
    // The picture whose EXIF is carried over (the original of a re-encoded picture), with
    // carriesExifKey.
    std::span<const std::uint8_t> source;
    // Fields set on top of it (for example a capture's EXIF dictionary).
    ExifFields fields;
    // The EXIF orientation the new bytes are to be read with (1 once the pixels were turned).
    std::optional<int> orientation;
    std::optional<PixelSize> pixelSize;
    std::optional<GPSBlock> gps;
};

// The EXIF fields of an encoded picture (none: it carries none or is no picture).
ExifFields readExif(std::span<const std::uint8_t> bytes);
// The GPS position in an encoded picture, read back from its EXIF rationals: latitude and
// longitude signed by their references, altitude when present.
struct GPSPosition {
    double latitude = 0;
    double longitude = 0;
    std::optional<double> altitude;
};
std::optional<GPSPosition> readGPSPosition(std::span<const std::uint8_t> bytes);

// The JPEG bytes with the update's metadata written into them.
Result<std::vector<std::uint8_t>> writeMetadata(std::span<const std::uint8_t> jpeg,
                                                const MetadataUpdate& update);

}  // namespace brv::platform
