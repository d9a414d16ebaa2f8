#pragma once
// The page's camera: takes a picture with a camera or picks one from the photo library or the
// files, turns it upright and scales it when asked, encodes it as JPEG or PNG, and answers it as
// Base64 text, as a file in the temporary folder, or as a photo-library URL. JPEG pictures from
// the camera receive the device's location when the "CameraUsesGeolocation" preference is on.
#include <filesystem>
#include <memory>
#include <mutex>
#include <span>

#include "BRVCameraPicker.h"
#include "BRVPlugin.h"
#include "Platform/ImagePicker.h"
#include "Platform/LocationService.h"
#include "Platform/Result.h"

namespace brv {

class BRVCamera : public BRVPlugin {
public:
    using BRVPlugin::BRVPlugin;

    std::string className() const override { return "BRVCamera"; }
    const BRVPluginActions& actions() const override;
    static void registerClass();

    void takePicture(const BRVCommandPtr& command);
    void cleanup(const BRVCommandPtr& command);
    void repositionPopover(const BRVCommandPtr& command);

    // The desktop has no popovers: pickers are shown over the window.
    bool popoverSupported() const { return false; }
    bool usesGeolocation() const;
    std::string urlTransformer(const std::string& url) const;

    // The first brv_photo_NNN.<extension> of the folder that does not exist yet, created
    // exclusively (never through an existing file or link) with the bytes in it.
    static platform::Result<std::filesystem::path> writeTempFile(
        const std::filesystem::path& folder, const std::string& extension,
        std::span<const std::uint8_t> bytes);
    // The same for a copy of a file (a picked movie), named with the file's own extension.
    static platform::Result<std::filesystem::path> copyToTempFile(
        const std::filesystem::path& folder, const std::filesystem::path& source);

    // The encoded picture for the options (selected, turned, scaled, encoded, metadata merged).
    struct Encoded {
        std::vector<std::uint8_t> bytes;
        bool jpeg = true;
    };
    static platform::Result<Encoded> processImage(const platform::PickedMedia& media,
                                                  const BRVPictureOptions& options);

    // The picker of the command on screen, if any (for tests).
    std::shared_ptr<BRVCameraPicker> pickerController() const;

private:
    void pickerFinished(const std::shared_ptr<BRVCameraPicker>& picker,
                        std::optional<platform::PickedMedia> media);
    void resultForImage(const std::shared_ptr<BRVCameraPicker>& picker,
                        const platform::PickedMedia& media);
    // A picked movie copied into the temporary folder and answered by that copy's URL.
    void resultForMovie(const std::shared_ptr<BRVCameraPicker>& picker,
                        const platform::PickedMedia& media);
    // Writes the encoded picture where the options say and answers; a copy goes to the photo
    // library when the options ask for one and it has not been saved yet.
    void deliver(const std::shared_ptr<BRVCameraPicker>& picker, const Encoded& encoded,
                 bool saved = false);
    // The copy of a DataUrl or FileUri picture the options ask to keep in the photo library.
    static void saveToPhotoAlbum(const Encoded& encoded);
    // The capture's EXIF block and the fix's GPS block merged into the picture.
    static void addLocation(Encoded& encoded, const platform::ExifFields& capture,
                            const std::optional<platform::LocationFix>& fix);
    void answerFileURL(const std::shared_ptr<BRVCameraPicker>& picker,
                       const std::filesystem::path& file);
    void answer(const std::shared_ptr<BRVCameraPicker>& picker, BRVPluginResultPtr result);
    void answer(const std::shared_ptr<BRVCameraPicker>& picker, PluginResultStatus status,
                const std::string& message);
    std::filesystem::path tempFolder() const;

    mutable std::mutex mutex_;
    std::shared_ptr<BRVCameraPicker> pickerController_;
};

}  // namespace brv
