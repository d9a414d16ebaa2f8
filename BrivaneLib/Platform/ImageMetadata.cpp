/*
 * Reads and writes the EXIF metadata of encoded pictures through exiv2. Each entry point first
 * runs a one-time library setup, and exiv2's exceptions become empty results or an Error.
 * writeMetadata builds a fresh EXIF set in order: the source picture's fields that carriesExifKey
 * allows, then the update's fields, orientation, pixel dimensions and GPS block. It then rewrites
 * the target JPEG in memory. gpsBlockForFix and degreesRationals turn signed decimal degrees into
 * a reference plus rationals, and readGPSPosition turns those back into degrees.
 */
#include "ImageMetadata.h"

#include <exiv2/exiv2.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <ctime>
#include <memory>
#include <mutex>
#include <string_view>

#include <fmt/format.h>

namespace brv::platform {
namespace {

// Runs the setup at most once per process, whichever thread calls first; every public entry point
// calls it before touching exiv2.
void initialise() {
    static std::once_flag once;
    std::call_once(once, [] {
        // Hostile pictures would otherwise write exiv2's warnings to stderr.
        Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
        Exiv2::XmpParser::initialize();
    });
}

// Exiv2 reports bad input by throwing; every entry point turns that into a value.
template <typename F>
auto guarded(F&& f, decltype(f()) fallback) -> decltype(f()) {
    // Only std::exception and its subclasses are caught; the fallback must have exactly f's result
    // type.
    try {
        return f();
    } catch (const std::exception&) {
        return fallback;
    }
}

// Exiv2 0.27 hands images over in a std::auto_ptr; they are held in a unique_ptr at once.
std::unique_ptr<Exiv2::Image> openImage(std::span<const std::uint8_t> bytes) {
    // release() hands ownership to the unique_ptr before readMetadata runs, so the image is freed
    // even when readMetadata throws.
    std::unique_ptr<Exiv2::Image> image(
        Exiv2::ImageFactory::open(bytes.data(), static_cast<long>(bytes.size())).release());
    image->readMetadata();
    return image;
}

// Degrees as three rationals (degrees, minutes, seconds to the millionth of a second).
std::string degreesRationals(double value) {
    // Expects a magnitude, as GPSBlock holds. For example, 12.5125 gives degrees 12, minutesAll
    // 30.75, minutes 30 and seconds 45000000, written as "12/1 30/1 45000000/1000000".
    const double degrees = std::floor(value);
    const double minutesAll = (value - degrees) * 60;
    const double minutes = std::floor(minutesAll);
    const auto seconds = std::llround((minutesAll - minutes) * 60 * 1'000'000);
    return fmt::format("{}/1 {}/1 {}/1000000", static_cast<long long>(degrees),
                       static_cast<long long>(minutes), seconds);
}

// Adds at most three rationals, each weighted a sixtieth of the one before, so "12/1 30/1 45/1"
// gives 12 + 0.5 + 0.0125 = 12.5125. Fewer values add only those present, and any zero denominator
// yields NaN.
double rationalsToDegrees(const Exiv2::Value& value) {
    double total = 0;
    double unit = 1;
    for (long i = 0; i < value.count() && i < 3; ++i) {
        const auto r = value.toRational(i);
        if (r.second == 0) return NAN;
        total += static_cast<double>(r.first) / r.second / unit;
        unit *= 60;
    }
    return total;
}

// Fields that name the camera's owner or tell one camera, body or lens from another, the maker
// note and the pointer to the GPS block.
constexpr std::array<std::string_view, 6> kWithheldKeys = {
    "Exif.Photo.BodySerialNumber",   "Exif.Photo.LensSerialNumber", "Exif.Photo.CameraOwnerName",
    "Exif.Image.CameraSerialNumber", "Exif.Photo.MakerNote",        "Exif.Image.GPSTag",
};

// The group of an "Exif.<group>.<tag>" key.
std::string_view exifGroup(std::string_view key) {
    // "Exif.GPSInfo.GPSLatitude" gives "GPSInfo". Without a second dot, find returns npos and the
    // whole remainder is the group; keys outside "Exif." give an empty group.
    if (!key.starts_with("Exif.")) return {};
    key.remove_prefix(5);
    return key.substr(0, key.find('.'));
}

}  // namespace

bool carriesExifKey(const std::string& key) {
    if (std::find(kWithheldKeys.begin(), kWithheldKeys.end(), key) != kWithheldKeys.end()) {
        return false;
    }
    const std::string group(exifGroup(key));
    // Rejects GPS and maker-note groups by name, then asks exiv2 about vendor groups; if that call
    // throws, the key is withheld.
    if (group == "GPSInfo" || group == "MakerNote") return false;
    return guarded([&] { return !Exiv2::ExifTags::isMakerGroup(group); }, false);
}

GPSBlock gpsBlockForFix(const GPSFix& fix) {
    GPSBlock block;
    // Zero counts as north and east; only the sign picks the letter, and the magnitude is narrowed
    // to float.
    block.latitudeRef = fix.latitude < 0 ? "S" : "N";
    block.latitude = static_cast<float>(std::fabs(fix.latitude));
    block.longitudeRef = fix.longitude < 0 ? "W" : "E";
    block.longitude = static_cast<float>(std::fabs(fix.longitude));
    // A NaN or infinite altitude is treated like an unknown one, leaving both altitude fields
    // unset.
    if (fix.altitude && std::isfinite(*fix.altitude)) {
        block.altitudeRef = *fix.altitude < 0 ? "1" : "0";
        block.altitude = static_cast<float>(std::fabs(*fix.altitude));
    }
    using namespace std::chrono;
    // floor instead of truncation keeps the microsecond remainder non-negative even for times
    // before the epoch. For example, 12:34:56.789 UTC becomes "12:34:56.789000".
    const auto micros = floor<microseconds>(fix.timestamp.time_since_epoch());
    const auto secondsPart = floor<seconds>(micros);
    const std::time_t t = static_cast<std::time_t>(secondsPart.count());
    std::tm tm{};
    // tm_year counts from 1900 and tm_mon from 0, hence the offsets below.
    gmtime_r(&t, &tm);
    block.timeStamp = fmt::format("{:02}:{:02}:{:02}.{:06}", tm.tm_hour, tm.tm_min, tm.tm_sec,
                                  (micros - secondsPart).count());
    block.dateStamp =
        fmt::format("{:04}:{:02}:{:02}", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
    return block;
}

ExifFields readExif(std::span<const std::uint8_t> bytes) {
    initialise();
    return guarded(
        [&] {
            ExifFields fields;
            auto image = openImage(bytes);
            for (const auto& datum : image->exifData()) {
                if (datum.size() > 4096) continue;  // maker notes and blobs stay behind
                // A key that appears twice keeps the value of its last occurrence.
                fields[datum.key()] = datum.toString();
            }
            return fields;
        },
        ExifFields{});
}

std::optional<GPSPosition> readGPSPosition(std::span<const std::uint8_t> bytes) {
    initialise();
    return guarded(
        [&]() -> std::optional<GPSPosition> {
            auto image = openImage(bytes);
            const auto& exif = image->exifData();
            auto find = [&](const char* key) {
                auto it = exif.findKey(Exiv2::ExifKey(key));
                return it == exif.end() ? nullptr : &*it;
            };
            const auto* lat = find("Exif.GPSInfo.GPSLatitude");
            const auto* latRef = find("Exif.GPSInfo.GPSLatitudeRef");
            const auto* lon = find("Exif.GPSInfo.GPSLongitude");
            const auto* lonRef = find("Exif.GPSInfo.GPSLongitudeRef");
            // Without all four of these entries there is no position; altitude alone is never
            // enough.
            if (!lat || !latRef || !lon || !lonRef) return std::nullopt;
            GPSPosition position;
            // Any reference other than "S" or "W" counts as positive.
            position.latitude =
                rationalsToDegrees(lat->value()) * (latRef->toString() == "S" ? -1 : 1);
            position.longitude =
                rationalsToDegrees(lon->value()) * (lonRef->toString() == "W" ? -1 : 1);
            if (const auto* alt = find("Exif.GPSInfo.GPSAltitude")) {
                const auto* altRef = find("Exif.GPSInfo.GPSAltitudeRef");
                // Only the first altitude rational is read. A zero denominator leaves the altitude
                // unset, and a missing reference counts as above sea level.
                const auto r = alt->value().toRational(0);
                if (r.second != 0) {
                    position.altitude = static_cast<double>(r.first) / r.second *
                                        (altRef && altRef->toLong() == 1 ? -1 : 1);
                }
            }
            return position;
        },
        std::nullopt);
}

Result<std::vector<std::uint8_t>> writeMetadata(std::span<const std::uint8_t> jpeg,
                                                const MetadataUpdate& update) {
    initialise();
    try {
        Exiv2::ExifData exif;
        // With no source, the new EXIF starts empty.
        if (!update.source.empty()) {
            try {
                const auto source = openImage(update.source);
                for (const auto& datum : source->exifData()) {
                    // The inner catch means an unreadable source never fails the whole write.
                    if (carriesExifKey(datum.key())) exif.add(datum);
                }
            } catch (const std::exception&) {
                // A source without readable metadata contributes none.
            }
        }
        // The old thumbnail shows the picture before it was turned or scaled.
        Exiv2::ExifThumb(exif).erase();
        // Set after the carried fields so update values win; setValue parses the text according to
        // each key's type.
        for (const auto& [key, value] : update.fields) exif[key].setValue(value);
        if (update.orientation) {
            // Written after the fields, so it overrides any Orientation they set.
            exif["Exif.Image.Orientation"] = static_cast<std::uint16_t>(*update.orientation);
        }
        if (update.pixelSize) {
            exif["Exif.Photo.PixelXDimension"] =
                static_cast<std::uint32_t>(update.pixelSize->width);
            exif["Exif.Photo.PixelYDimension"] =
                static_cast<std::uint32_t>(update.pixelSize->height);
        }
        if (update.gps) {
            // Clears every GPSInfo entry, including any from update.fields, so the new block does
            // not mix with an old one.
            for (auto it = exif.begin(); it != exif.end();) {
                it = it->groupName() == "GPSInfo" ? exif.erase(it) : std::next(it);
            }
            const GPSBlock& gps = *update.gps;
            exif["Exif.GPSInfo.GPSVersionID"].setValue("2 2 0 0");
            exif["Exif.GPSInfo.GPSLatitudeRef"] = gps.latitudeRef;
            exif["Exif.GPSInfo.GPSLatitude"].setValue(degreesRationals(gps.latitude));
            exif["Exif.GPSInfo.GPSLongitudeRef"] = gps.longitudeRef;
            exif["Exif.GPSInfo.GPSLongitude"].setValue(degreesRationals(gps.longitude));
            if (gps.altitude && gps.altitudeRef) {
                exif["Exif.GPSInfo.GPSAltitudeRef"].setValue(*gps.altitudeRef);
                // Millimetre precision: 12.3456 metres becomes "12346/1000".
                exif["Exif.GPSInfo.GPSAltitude"].setValue(fmt::format(
                    "{}/1000", std::llround(static_cast<double>(*gps.altitude) * 1000)));
            }
            int h = 0, m = 0;
            double s = 0;
            // Parses the timeStamp text back into numbers; "12:34:56.789000" gives "12/1 34/1
            // 56789000/1000000". Text that does not parse leaves GPSTimeStamp unwritten.
            if (std::sscanf(gps.timeStamp.c_str(), "%d:%d:%lf", &h, &m, &s) == 3) {
                exif["Exif.GPSInfo.GPSTimeStamp"].setValue(
                    fmt::format("{}/1 {}/1 {}/1000000", h, m, std::llround(s * 1'000'000)));
            }
            exif["Exif.GPSInfo.GPSDateStamp"] = gps.dateStamp;
        }
        std::unique_ptr<Exiv2::Image> image = openImage(jpeg);
        // Replaces the target's EXIF entirely with the set built above.
        image->setExifData(exif);
        image->writeMetadata();
        Exiv2::BasicIo& io = image->io();
        // writeMetadata rewrites the in-memory io, so it is read back from its start to get the
        // whole new file.
        io.seek(0, Exiv2::BasicIo::beg);
        Exiv2::DataBuf buffer = io.read(static_cast<long>(io.size()));
        return std::vector<std::uint8_t>(buffer.pData_, buffer.pData_ + buffer.size_);
    } catch (const std::exception& e) {
        // Any exiv2 failure in reading the target or writing becomes error code 1 carrying exiv2's
        // message.
        return Error{1, std::string("Could not write the picture's metadata: ") + e.what()};
    }
}

}  // namespace brv::platform
