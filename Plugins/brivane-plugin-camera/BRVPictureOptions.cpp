/*
 * Builds picture options from the positional arguments of a "takePicture" command and derives the
 * JPEG quality from them. The helpers accept either a number or a boolean where a flag or number
 * is expected. A missing or unreadable argument keeps the field's default, except for the three
 * flags and cameraDirection, which fall back to false and 0.
 */
#include "BRVPictureOptions.h"

#include <algorithm>
#include <cmath>

namespace brv {
namespace {

const BRVValue* argument(const BRVInvokedUrlCommand& command, std::size_t index) {
    return command.argumentAtIndex(index);
}

std::optional<double> number(const BRVInvokedUrlCommand& command, std::size_t index) {
    const BRVValue* value = argument(command, index);
    if (!value) return std::nullopt;
    if (auto d = value->asDouble()) return d;
    // A boolean counts as a number here, so true gives quality 1 and, for the flags, true.
    if (auto b = value->asBool()) return *b ? 1.0 : 0.0;
    return std::nullopt;
}

// Read as a 64-bit integer (BRVNumbers.h); as an unsigned T a negative value becomes one beyond
// every known value, refused later.
template <typename T>
T integer(const BRVInvokedUrlCommand& command, std::size_t index, T fallback) {
    const BRVValue* value = argument(command, index);
    if (!value) return fallback;
    // The boolean is checked before the integer, so true becomes 1 whichever integer type T is.
    if (auto b = value->asBool()) return static_cast<T>(*b ? 1 : 0);
    const auto n = value->asInteger<std::int64_t>();
    return n ? static_cast<T>(*n) : fallback;
}

bool boolean(const BRVInvokedUrlCommand& command, std::size_t index) {
    auto d = number(command, index);
    return d && *d != 0;
}

}  // namespace

BRVPictureOptions BRVPictureOptions::createFromTakePictureArguments(
    const BRVInvokedUrlCommand& command) {
    BRVPictureOptions options;
    if (auto q = number(command, 0)) options.quality = *q;
    // Values outside the enums are kept as they are. Negative values wrap to large unsigned
    // numbers.
    options.destinationType = integer<std::uint64_t>(command, 1, options.destinationType);
    options.sourceType = integer<std::int64_t>(command, 2, options.sourceType);
    auto width = number(command, 3);
    auto height = number(command, 4);
    // The target size is set only when both width and height are present. Otherwise it stays 0x0,
    // which means no scaling.
    if (width && height) {
        options.targetSize = {brv_floatOf(*width), brv_floatOf(*height)};
    }
    options.encodingType = integer<std::uint64_t>(command, 5, options.encodingType);
    options.mediaType = integer<std::uint64_t>(command, 6, options.mediaType);
    options.allowsEditing = boolean(command, 7);
    options.correctOrientation = boolean(command, 8);
    options.saveToPhotoAlbum = boolean(command, 9);
    // Only an object argument is taken. Any other kind leaves popoverOptions empty.
    if (const BRVValue* popover = command.argumentAtIndex(10, BRVValueKind::Object)) {
        options.popoverOptions = *popover->asObject();
    }
    options.cameraDirection = integer<std::int64_t>(command, 11, 0);
    return options;
}

double BRVPictureOptions::jpegQuality() const {
    // A single positive side counts as a target size here, unlike in hasTargetSize(). For example,
    // a library pick at quality 50 with no editing, size or orientation correction gives 1.0,
    // while the same request from the camera gives 0.5.
    const bool untouched = !allowsEditing && !(targetSize.width > 0 || targetSize.height > 0) &&
                           !correctOrientation && (quality == 100 || !isCamera());
    if (untouched) return 1.0;
    // NaN or an infinite value counts as 100. Values are clamped, so 150 gives 1.0 and -5 gives 0.
    const double q = std::isfinite(quality) ? quality : 100;
    return static_cast<float>(std::clamp(q, 0.0, 100.0)) / 100;
}

}  // namespace brv
