// Hostile picture files -> the camera's pipeline: header, decode, turn, scale, encode and the
// EXIF merge. Whatever the bytes, no crash, and memory stays bounded by the decoder's limits
// (run with -rss_limit_mb=2048, libFuzzer's default).
#include <cstdint>
#include <span>

#include "BRVCamera.h"
#include "BRVInvokedUrlCommand.h"
#include "Platform/ImageMetadata.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace brv;
    const std::span<const std::uint8_t> bytes(data, size);
    platform::readExif(bytes);
    platform::readGPSPosition(bytes);
    platform::PickedMedia media;
    media.imageBytes.assign(data, data + size);
    // Turned and scaled (the shrink-on-load path), then only re-encoded with the EXIF merge.
    static const auto scaled =
        BRVPictureOptions::createFromTakePictureArguments(BRVInvokedUrlCommand(
            boost::json::array{50, 0, 1, 64, 64, 0, 0, false, true}, "f", "Camera", "takePicture"));
    static const auto plain = BRVPictureOptions::createFromTakePictureArguments(
        BRVInvokedUrlCommand(boost::json::array{50, 0, 0}, "f", "Camera", "takePicture"));
    BRVCamera::processImage(media, scaled);
    if (size < 64 * 1024) BRVCamera::processImage(media, plain);
    return 0;
}
