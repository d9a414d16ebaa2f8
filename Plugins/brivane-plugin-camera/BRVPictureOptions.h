#pragma once
// The options of one "takePicture" command, read from its arguments.
#include <boost/json/object.hpp>

#include <cstdint>
#include <optional>

#include "BRVInvokedUrlCommand.h"
#include "Platform/Geometry.h"

namespace brv {

enum class DestinationType : std::uint64_t { DataUrl = 0, FileUri = 1, NativeUri = 2 };
enum class EncodingType : std::uint64_t { Jpeg = 0, Png = 1 };
enum class MediaType : std::uint64_t { Picture = 0, Video = 1, AllMedia = 2 };

struct BRVPictureOptions {
    double quality = 50;
    std::uint64_t destinationType = static_cast<std::uint64_t>(DestinationType::FileUri);
    std::int64_t sourceType = 1;
    platform::Size targetSize{0, 0};
    std::uint64_t encodingType = static_cast<std::uint64_t>(EncodingType::Jpeg);
    std::uint64_t mediaType = static_cast<std::uint64_t>(MediaType::Picture);
    bool allowsEditing = false;
    bool correctOrientation = false;
    bool saveToPhotoAlbum = false;
    std::optional<boost::json::object> popoverOptions;
    std::int64_t cameraDirection = 0;
    bool popoverSupported = false;
    bool usesGeolocation = false;

    static BRVPictureOptions createFromTakePictureArguments(const BRVInvokedUrlCommand& command);

    bool isCamera() const { return sourceType == 1; }
    bool hasTargetSize() const { return targetSize.width > 0 && targetSize.height > 0; }
    // The JPEG quality, 0 to 1: full quality for a library pick left as it is, else the page's
    // (clamped to 0..100 before it reaches the encoder).
    double jpegQuality() const;
};

}  // namespace brv
