#pragma once
// Picking a picture or a movie: from the files and the photo library (a file chooser), or from a
// camera (one still). Presented and answered on the main thread.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ImageMetadata.h"

namespace brv::platform {

// Picker sources: the values pages use.
enum class PickerSource : int { PhotoLibrary = 0, Camera = 1, SavedPhotosAlbum = 2 };
// Authorisation statuses: 0 not asked yet, 1 restricted, 2 denied, 3 authorised.
inline constexpr int kAuthorizationAuthorized = 3;

inline constexpr const char* kMediaTypeImage = "public.image";
inline constexpr const char* kMediaTypeMovie = "public.movie";

struct PickerRequest {
    PickerSource source = PickerSource::Camera;
    // The media types offered (kMediaTypeImage, kMediaTypeMovie).
    std::vector<std::string> mediaTypes{kMediaTypeImage};
    bool allowsEditing = false;
    int cameraDevice = 0;  // 0 rear, 1 front
};

struct PickedMedia {
    std::string mediaType = kMediaTypeImage;
    // The picked picture: its encoded bytes, or the file that holds them.
    std::vector<std::uint8_t> imageBytes;
    std::filesystem::path imageFile;
    // The user's edit of it, where the picker offers editing.
    std::optional<std::vector<std::uint8_t>> editedImageBytes;
    // A movie: its file URL and the file.
    std::string mediaURL;
    std::filesystem::path movieFile;
    // A photo-library asset: its assets-library URL.
    std::optional<std::string> referenceURL;
    // A camera capture: the capture's EXIF fields.
    std::optional<ExifFields> mediaMetadata;
};

class ImagePicker {
public:
    // none: the user cancelled.
    using Completion = std::function<void(std::optional<PickedMedia>)>;

    virtual ~ImagePicker() = default;
    virtual bool isSourceTypeAvailable(PickerSource source) = 0;
    virtual int cameraAuthorizationStatus() { return kAuthorizationAuthorized; }
    // Shows the picker; the completion runs once, on the main thread, unless dismiss() comes
    // first.
    virtual void present(const PickerRequest& request, Completion completion) = 0;
    // Takes a shown picker off the screen without answering.
    virtual void dismiss() = 0;
};

}  // namespace brv::platform
