/*
 * Runs the page's camera actions: takePicture validates the options, shows the platform image
 * picker and remembers the command's picker in pickerController_ under mutex_. pickerFinished then
 * hands the picked media to a background task: movies are copied into the temporary folder, and
 * pictures go through processImage and, for a located camera JPEG, a location wait before deliver
 * writes them out. Every outcome goes through answer, which lets only the first answer of a
 * command through and clears the pending-operation flag on the main thread once no picker remains.
 * cleanup removes the brv_photo_ files that these answers leave behind.
 */
#include "BRVCamera.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>

#include <fmt/format.h>

#include "BRVBase64.h"
#include "BRVFile.h"
#include "BRVImageCropScaleOrientation.h"
#include "BRVNumbers.h"
#include "BRVURL.h"
#include "Platform/ImageMetadata.h"
#include "Platform/Log.h"
#include "Platform/MainQueue.h"
#include "Platform/Platform.h"

namespace brv {
namespace fs = std::filesystem;
using platform::Image;
using platform::PickedMedia;
using platform::PickerSource;

namespace {

// Messages sent to the page as the text of error results.
constexpr const char* kNoCamera = "No camera available";
constexpr const char* kNoAccessToCamera = "has no access to camera";
constexpr const char* kNoAccessToAssets = "has no access to assets";
constexpr const char* kNoImageSelected = "No Image Selected";
constexpr const char* kCleanupFailed = "One or more files failed to be deleted.";
constexpr const char* kReplaced = "Replaced by a newer takePicture";
// The shared name prefix: fillTempFile names each new file with it and cleanup deletes only
// entries that start with it.
constexpr const char* kTempPrefix = "brv_photo_";
// How long a picture waits for its location before it is answered without one.
constexpr auto kLocationTimeout = std::chrono::seconds(10);
// Pictures are read whole; anything larger is no picture a camera makes.
constexpr std::uintmax_t kMaxPictureFileBytes = 512u << 20;

// Reads the whole file into memory. The size is checked before the buffer is allocated, so an
// oversized file fails without a large allocation. A file that is shorter than its reported size
// when it is read makes the read fail and returns an error.
platform::Result<std::vector<std::uint8_t>> readPictureFile(const fs::path& file) {
    std::error_code ec;
    const auto size = fs::file_size(file, ec);
    if (ec) return platform::Error{1, "The picture could not be read: " + ec.message()};
    if (size > kMaxPictureFileBytes) return platform::Error{1, "Picture too large"};
    std::ifstream in(file, std::ios::binary);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    if (!in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size))) {
        return platform::Error{1, "The picture could not be read"};
    }
    return bytes;
}

}  // namespace

// Built once on first use; every BRVCamera instance shares the same action table.
const BRVPluginActions& BRVCamera::actions() const {
    static const BRVPluginActions table =
        BRVPluginActions()
            .add("takePicture", &BRVCamera::takePicture)
            .add("cleanup", &BRVCamera::cleanup)
            .add("repositionPopover", &BRVCamera::repositionPopover);
    return table;
}

void BRVCamera::registerClass() {
    BRVPluginFactories::shared().add<BRVCamera>("BRVCamera");
}

// Without a command delegate, or without the setting, the preference counts as off.
bool BRVCamera::usesGeolocation() const {
    auto delegate = commandDelegate();
    return delegate &&
           delegate->settings().brivaneBoolSettingForKey("camerausesgeolocation", false);
}

// A delegate without a transformer, or no delegate at all, returns the URL unchanged.
std::string BRVCamera::urlTransformer(const std::string& url) const {
    auto delegate = commandDelegate();
    auto transformer = delegate ? delegate->urlTransformer() : nullptr;
    return transformer ? transformer(url) : url;
}

// Locked because answer and pickerFinished reset the field from background threads while
// takePicture sets it on the calling thread.
std::shared_ptr<BRVCameraPicker> BRVCamera::pickerController() const {
    std::lock_guard lock(mutex_);
    return pickerController_;
}

// Creates the folder if it is missing. When canonicalization reports an error, the path is
// returned as the platform gave it.
fs::path BRVCamera::tempFolder() const {
    const fs::path tmp = platform::shared().home().tmp();
    std::error_code ec;
    fs::create_directories(tmp, ec);
    auto canonical = fs::weakly_canonical(tmp, ec);
    return ec ? tmp : canonical;
}

// claimAnswer makes later calls for the same picker return here without sending. The stored picker
// is reset only if it is still this one, so a newer takePicture keeps its own. The flag is cleared
// on the main thread, and only when no picker is up. The weak reference keeps a queued clear from
// touching a destroyed plug-in.
void BRVCamera::answer(const std::shared_ptr<BRVCameraPicker>& picker, BRVPluginResultPtr result) {
    if (!picker->claimAnswer()) return;
    {
        std::lock_guard lock(mutex_);
        if (pickerController_ == picker) pickerController_.reset();
    }
    if (auto delegate = commandDelegate()) {
        delegate->sendPluginResult(std::move(result), picker->callbackId());
    }
    std::weak_ptr<BRVPlugin> weak = weak_from_this();
    auto clear = [weak] {
        auto self = weak.lock();
        if (!self) return;
        auto& camera = static_cast<BRVCamera&>(*self);
        if (!camera.pickerController()) camera.setHasPendingOperation(false);
    };
    if (platform::isMainThread()) {
        clear();
    } else {
        platform::MainQueue::async(clear);
    }
}

void BRVCamera::answer(const std::shared_ptr<BRVCameraPicker>& picker, PluginResultStatus status,
                       const std::string& message) {
    answer(picker, BRVPluginResult::resultWithStatusMessageAsString(status, message));
}

// The order of steps matters. The previous picker is answered first, and if answer runs on the
// main thread it clears the pending flag at once. setHasPendingOperation(true) comes after that,
// so the flag stays on for the new command. Commands that fail validation never become
// pickerController_ and are answered immediately.
void BRVCamera::takePicture(const BRVCommandPtr& command) {
    auto options = BRVPictureOptions::createFromTakePictureArguments(*command);
    options.popoverSupported = popoverSupported();
    options.usesGeolocation = usesGeolocation();
    auto picker = std::make_shared<BRVCameraPicker>(options, command->callbackId());
    auto& platform = platform::shared();
    auto& imagePicker = platform.imagePicker();

    // One picker at a time: the command whose picker is still up is answered, not forgotten.
    std::shared_ptr<BRVCameraPicker> previous;
    {
        std::lock_guard lock(mutex_);
        previous = std::exchange(pickerController_, nullptr);
    }
    if (previous) {
        imagePicker.dismiss();
        answer(previous, PluginResultStatus::Error, kReplaced);
    }
    setHasPendingOperation(true);

    // Values no picture can be made for are refused at once, not left without an answer.
    if (options.destinationType > static_cast<std::uint64_t>(DestinationType::NativeUri)) {
        return answer(picker, PluginResultStatus::Error,
                      fmt::format("Invalid destinationType: {}", options.destinationType));
    }
    if (options.encodingType > static_cast<std::uint64_t>(EncodingType::Png)) {
        return answer(picker, PluginResultStatus::Error,
                      fmt::format("Invalid encodingType: {}", options.encodingType));
    }
    // The range is checked before the cast result is used, so an out-of-range source never reaches
    // isSourceTypeAvailable.
    const bool known = options.sourceType >= 0 && options.sourceType <= 2;
    const auto source = static_cast<PickerSource>(options.sourceType);
    if (!known || !imagePicker.isSourceTypeAvailable(source)) {
        platform::logf("Camera.getPicture: source type {} not available.",
                       static_cast<std::uint64_t>(options.sourceType));
        return answer(picker, PluginResultStatus::Error, kNoCamera);
    }
    if (source == PickerSource::Camera) {
        const int status = imagePicker.cameraAuthorizationStatus();
        // The desktop has no settings page to send the user to: the refusal is the answer.
        if (status == 1 || status == 2) {
            return answer(picker, PluginResultStatus::Error, kNoAccessToCamera);
        }
    }

    platform::PickerRequest request;
    request.source = source;
    request.allowsEditing = options.allowsEditing;
    // The direction is clamped into int range before it is handed to the platform request.
    request.cameraDevice = brv_clampedInteger<int>(options.cameraDirection);
    // Media types are set only for library or file sources. A camera request, or a library request
    // with any other media type, keeps the request's default mediaTypes.
    if (source != PickerSource::Camera) {
        switch (static_cast<MediaType>(options.mediaType)) {
            case MediaType::AllMedia:
                request.mediaTypes = {platform::kMediaTypeImage, platform::kMediaTypeMovie};
                break;
            case MediaType::Video:
                request.mediaTypes = {platform::kMediaTypeMovie};
                break;
            default:
                break;
        }
    }
    {
        std::lock_guard lock(mutex_);
        // Registered only after every check has passed, just before the picker is presented.
        pickerController_ = picker;
    }
    std::weak_ptr<BRVPlugin> weak = weak_from_this();
    // The closure owns the picker, so the command can still be answered after a newer takePicture
    // has replaced pickerController_. A destroyed plug-in gets no callback.
    imagePicker.present(request, [weak, picker](std::optional<PickedMedia> media) {
        if (auto self = weak.lock()) {
            static_cast<BRVCamera&>(*self).pickerFinished(picker, std::move(media));
        }
    });
}

// An empty media value means the picker closed without a result. The message is then refined: for
// the camera, any state other than authorized reports no camera access; for other sources, a
// denied photo library reports no asset access.
void BRVCamera::pickerFinished(const std::shared_ptr<BRVCameraPicker>& picker,
                               std::optional<PickedMedia> media) {
    {
        std::lock_guard lock(mutex_);
        if (pickerController_ == picker) pickerController_.reset();
    }
    const auto& options = picker->pictureOptions();
    if (!media) {
        std::string message = kNoImageSelected;
        auto& platform = platform::shared();
        if (options.isCamera()) {
            if (platform.imagePicker().cameraAuthorizationStatus() !=
                platform::kAuthorizationAuthorized) {
                message = kNoAccessToCamera;
            }
        } else if (platform.photoLibrary().accessDenied()) {
            message = kNoAccessToAssets;
        }
        return answer(picker, PluginResultStatus::Error, message);
    }
    auto delegate = commandDelegate();
    // Without a delegate there is no pool to run on and no way to send, so the command stays
    // unanswered.
    if (!delegate) return;
    std::weak_ptr<BRVPlugin> weak = weak_from_this();
    // Pictures are encoded and movies copied (they can be large) off the main thread.
    delegate->runInBackground([weak, picker, media = std::move(*media)] {
        auto self = weak.lock();
        if (!self) return;
        auto& camera = static_cast<BRVCamera&>(*self);
        if (media.mediaType == platform::kMediaTypeImage) {
            camera.resultForImage(picker, media);
        } else {
            camera.resultForMovie(picker, media);
        }
    });
}

// A movieFile path is preferred. Otherwise only a file: URL can be turned into a path, so other
// URL schemes end in the IOError below.
void BRVCamera::resultForMovie(const std::shared_ptr<BRVCameraPicker>& picker,
                               const PickedMedia& media) {
    // The page gets a copy in the app's temporary folder, as it gets pictures: the picked file's
    // own path would tell it the user's folders, and the app's file services do not reach it.
    fs::path source = media.movieFile;
    if (source.empty() && media.mediaURL.starts_with("file:")) {
        source = brv_urlPath(media.mediaURL).value_or("");
    }
    if (source.empty()) {
        return answer(picker, PluginResultStatus::IOError, "The movie could not be read");
    }
    auto copy = copyToTempFile(tempFolder(), source);
    if (!copy) return answer(picker, PluginResultStatus::IOError, copy.error().message);
    answerFileURL(picker, *copy);
}

// fileBytes is declared before source so that the span still points at live bytes after the file
// has been read. Edited bytes are used only when the options allow editing. The file is read only
// when no bytes came in memory.
platform::Result<BRVCamera::Encoded> BRVCamera::processImage(const PickedMedia& media,
                                                             const BRVPictureOptions& options) {
    // The edit when the page allowed editing and there is one, else the original.
    std::vector<std::uint8_t> fileBytes;
    std::span<const std::uint8_t> source = media.imageBytes;
    if (options.allowsEditing && media.editedImageBytes) {
        source = *media.editedImageBytes;
    } else if (source.empty() && !media.imageFile.empty()) {
        auto read = readPictureFile(media.imageFile);
        if (!read) return read.error();
        fileBytes = std::move(*read);
        source = fileBytes;
    }
    auto header = Image::readHeader(source);
    if (!header) return header.error();

    const bool png = options.encodingType == static_cast<std::uint64_t>(EncodingType::Png);
    const bool scale = options.hasTargetSize();
    std::optional<platform::PixelSize> decodeAtLeast;
    // The target size is computed in display orientation and then turned back to stored
    // orientation for decoding. For example, a stored 4000×3000 image whose orientation swaps
    // sides displays as 3000×4000; the target is computed against that size, and its width and
    // height are swapped again for decodeAtLeast.
    if (scale) {
        const bool swapped = platform::orientationSwapsSides(header->orientation);
        const auto displayed =
            swapped ? platform::PixelSize{header->storedSize.height, header->storedSize.width}
                    : header->storedSize;
        const auto target = scaledSizeNotCropping(displayed, options.targetSize);
        // The area is multiplied in 64 bits so that two large sides cannot overflow int before the
        // limit is compared.
        if (target.width <= 0 || target.height <= 0 || target.width > platform::kImageMaxSide ||
            target.height > platform::kImageMaxSide ||
            static_cast<std::int64_t>(target.width) * target.height >
                platform::kImageMaxCanvasPixels) {
            return platform::Error{1, "Target size too large"};
        }
        decodeAtLeast = swapped ? platform::PixelSize{target.height, target.width} : target;
    }
    auto image = Image::decode(source, decodeAtLeast);
    if (!image) return image.error();
    // PNG carries no orientation a viewer reads: its pixels are always stored upright.
    bool upright = image->orientation() == platform::ImageOrientation::Up;
    // Rotation is skipped when scaling, because the scaled result is treated as upright
    // afterwards.
    if ((options.correctOrientation || png) && !upright && !scale) {
        auto corrected = imageCorrectedForCaptureOrientation(*image);
        if (!corrected) return corrected.error();
        image = std::move(corrected);
        upright = true;
    }
    if (scale) {
        auto scaled = imageByScalingNotCroppingForSize(*image, options.targetSize);
        if (!scaled) return scaled.error();
        image = std::move(scaled);
        upright = true;
    }

    Encoded encoded;
    encoded.jpeg = !png;
    // PNG output is returned without a metadata merge.
    if (png) {
        auto bytes = image->encodePNG();
        if (!bytes) return bytes.error();
        encoded.bytes = std::move(*bytes);
        return encoded;
    }
    auto bytes = image->encodeJPEG(options.jpegQuality() * 100);
    if (!bytes) return bytes.error();
    // The source's EXIF (capture data, orientation) carried into the new picture.
    platform::MetadataUpdate update;
    update.source = source;
    // Once the pixels are upright, the orientation tag is set to 1 so that viewers do not rotate
    // the picture a second time. The pixel size is updated to match the new image.
    if (upright) update.orientation = 1;
    update.pixelSize = image->pixelSize();
    auto merged = platform::writeMetadata(*bytes, update);
    // If the merge fails, the error is only logged and the picture is delivered without the source
    // metadata.
    if (merged) {
        encoded.bytes = std::move(*merged);
    } else {
        platform::logf("{}", merged.error().message);
        encoded.bytes = std::move(*bytes);
    }
    return encoded;
}

void BRVCamera::resultForImage(const std::shared_ptr<BRVCameraPicker>& picker,
                               const PickedMedia& media) {
    const auto& options = picker->pictureOptions();
    const auto destination = static_cast<DestinationType>(options.destinationType);
    // A library pick with a reference URL is answered with that URL directly, without decoding or
    // encoding.
    if (destination == DestinationType::NativeUri && media.referenceURL) {
        return answer(picker, BRVPluginResult::resultWithStatusMessageAsString(
                                  PluginResultStatus::Ok, urlTransformer(*media.referenceURL)));
    }
    auto encoded = processImage(media, options);
    if (!encoded) return answer(picker, PluginResultStatus::IOError, encoded.error().message);
    // A camera JPEG with the preference on waits for one location fix (or its failure or time-out)
    // and carries it in its metadata. The photo library's copy is the one without it, and a
    // picture answered by its photo-library URL is that copy.
    if (encoded->jpeg && options.usesGeolocation && media.mediaMetadata &&
        destination != DestinationType::NativeUri) {
        // The library copy is saved before the location is added, and deliver later gets
        // saved=true so it does not save a second copy.
        if (options.saveToPhotoAlbum) saveToPhotoAlbum(*encoded);
        std::weak_ptr<BRVPlugin> weak = weak_from_this();
        // requestLocation is started from the main queue. Its callback moves back to the
        // background pool for the metadata write. If the plug-in or its delegate is gone when the
        // fix arrives, the command is never answered.
        platform::MainQueue::async([weak, picker, encoded = std::move(*encoded),
                                    fields = *media.mediaMetadata]() mutable {
            platform::shared().location().requestLocation(
                kLocationTimeout,
                [weak, picker, encoded = std::move(encoded),
                 fields = std::move(fields)](platform::Result<platform::LocationFix> fix) mutable {
                    auto self = weak.lock();
                    auto delegate = self ? self->commandDelegate() : nullptr;
                    if (!delegate) return;
                    // A failed or timed-out fix is only logged; the picture is still delivered,
                    // just without GPS data.
                    if (!fix) platform::logf("Camera: no location: {}", fix.error().message);
                    delegate->runInBackground([weak, picker, encoded = std::move(encoded),
                                               fields = std::move(fields),
                                               fix = std::move(fix)]() mutable {
                        auto self = weak.lock();
                        if (!self) return;
                        auto& camera = static_cast<BRVCamera&>(*self);
                        camera.addLocation(encoded, fields,
                                           fix ? std::optional(*fix) : std::nullopt);
                        camera.deliver(picker, encoded, true);
                    });
                });
        });
        return;
    }
    deliver(picker, *encoded);
}

// Keys under Exif.Photo. are copied only when carriesExifKey accepts them. The GPS block is added
// only when a fix exists. A failed write leaves the bytes unchanged.
void BRVCamera::addLocation(Encoded& encoded, const platform::ExifFields& capture,
                            const std::optional<platform::LocationFix>& fix) {
    platform::MetadataUpdate update;
    update.source = encoded.bytes;
    // The capture's EXIF block (without what identifies the camera); the rest of the capture
    // metadata stays behind.
    for (const auto& [key, value] : capture) {
        if (key.starts_with("Exif.Photo.") && platform::carriesExifKey(key)) {
            update.fields[key] = value;
        }
    }
    if (fix) {
        platform::GPSFix gps;
        gps.latitude = fix->latitude;
        gps.longitude = fix->longitude;
        gps.altitude = fix->altitude;
        gps.timestamp = fix->timestamp;
        update.gps = platform::gpsBlockForFix(gps);
    }
    auto written = platform::writeMetadata(encoded.bytes, update);
    if (written) {
        encoded.bytes = std::move(*written);
    } else {
        platform::logf("{}", written.error().message);
    }
}

// A failed save is only logged; the command is still answered.
void BRVCamera::saveToPhotoAlbum(const Encoded& encoded) {
    auto& library = platform::shared().photoLibrary();
    if (auto saved = library.writeImageNow(encoded.bytes, encoded.jpeg ? "JPG" : "PNG"); !saved) {
        platform::logf("Camera: the picture was not saved to the photo library: {}",
                       saved.error().message);
    }
}

// A NativeUri destination is answered with the URL of the library copy it writes, so the
// saveToPhotoAlbum option does not add a second copy. For DataUrl the answer is the bare Base64
// text. Every other destination gets a temporary file.
void BRVCamera::deliver(const std::shared_ptr<BRVCameraPicker>& picker, const Encoded& encoded,
                        bool saved) {
    const auto& options = picker->pictureOptions();
    const auto destination = static_cast<DestinationType>(options.destinationType);
    const std::string extension = encoded.jpeg ? "jpg" : "png";
    if (destination == DestinationType::NativeUri) {
        auto url = platform::shared().photoLibrary().writeImageNow(encoded.bytes,
                                                                   encoded.jpeg ? "JPG" : "PNG");
        if (!url) return answer(picker, PluginResultStatus::IOError, url.error().message);
        return answer(picker, BRVPluginResult::resultWithStatusMessageAsString(
                                  PluginResultStatus::Ok, urlTransformer(*url)));
    }
    if (options.saveToPhotoAlbum && !saved) saveToPhotoAlbum(encoded);
    if (destination == DestinationType::DataUrl) {
        return answer(picker, BRVPluginResult::resultWithStatusMessageAsString(
                                  PluginResultStatus::Ok, brv_base64Encode(encoded.bytes)));
    }
    auto file = writeTempFile(tempFolder(), extension, encoded.bytes);
    if (!file) return answer(picker, PluginResultStatus::IOError, file.error().message);
    answerFileURL(picker, *file);
}

void BRVCamera::answerFileURL(const std::shared_ptr<BRVCameraPicker>& picker,
                              const fs::path& file) {
    // The page reaches app files over brvfile: ("temporary" file system); the file plug-in, on
    // the main thread, knows that URL. Without it the file: URL is all there is.
    std::weak_ptr<BRVPlugin> weak = weak_from_this();
    // The lookup of the File plug-in and the answer both run on the main queue. If the File
    // plug-in is missing or cannot map the path, the page receives the plain file: URL, passed
    // through urlTransformer.
    platform::MainQueue::async([weak, picker, file] {
        auto self = weak.lock();
        if (!self) return;
        auto& camera = static_cast<BRVCamera&>(*self);
        std::string url = brv_fileURL(file);
        auto delegate = camera.commandDelegate();
        auto files = std::dynamic_pointer_cast<BRVFile>(
            delegate ? delegate->getCommandInstance("File") : nullptr);
        if (files) {
            if (auto mapped = files->fileSystemURLforLocalPath(file.string());
                mapped && mapped->url()) {
                url = *mapped->url();
            }
        }
        camera.answer(picker, BRVPluginResult::resultWithStatusMessageAsString(
                                  PluginResultStatus::Ok, camera.urlTransformer(url)));
    });
}

namespace {

// Writes all of `size` bytes to the descriptor: 0, or the error number.
int writeAll(int fd, const std::uint8_t* data, std::size_t size) {
    // A write interrupted by a signal is retried. Partial writes continue from where they stopped.
    // A write that returns 0 reports EIO, so the loop cannot spin forever.
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, data + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return n < 0 ? errno : EIO;
        done += static_cast<std::size_t>(n);
    }
    return 0;
}

// The first brv_photo_NNN.<extension> of the folder that does not exist yet, created exclusively
// and filled by `fill` (which answers 0 or an error number); a file that could not be filled is
// removed again.
platform::Result<fs::path> fillTempFile(const fs::path& folder, const std::string& extension,
                                        const std::function<int(int fd)>& fill) {
    // Names are tried from counter 1, padded to three digits: counter 7 gives brv_photo_007.jpg
    // and counter 1234 gives brv_photo_1234.jpg. O_CREAT with O_EXCL fails with EEXIST on any
    // existing entry, links included, and the loop then moves on to the next number. Any other
    // open error stops the search.
    for (int counter = 1; counter < 1'000'000; ++counter) {
        const fs::path path = folder / fmt::format("{}{:03}.{}", kTempPrefix, counter, extension);
        const int fd =
            ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return platform::Error{errno, std::strerror(errno)};
        }
        int error = fill(fd);
        // A close error counts only when fill itself succeeded, so the first error is the one
        // reported.
        if (::close(fd) != 0 && error == 0) error = errno;
        if (error != 0) {
            ::unlink(path.c_str());
            return platform::Error{error, std::strerror(error)};
        }
        return path;
    }
    return platform::Error{EEXIST, "No free picture file name"};
}

}  // namespace

platform::Result<fs::path> BRVCamera::writeTempFile(const fs::path& folder,
                                                    const std::string& extension,
                                                    std::span<const std::uint8_t> bytes) {
    // The span is captured by value, but it still refers to the caller's bytes. fillTempFile calls
    // fill before it returns, so those bytes are still valid.
    return fillTempFile(folder, extension,
                        [bytes](int fd) { return writeAll(fd, bytes.data(), bytes.size()); });
}

platform::Result<fs::path> BRVCamera::copyToTempFile(const fs::path& folder,
                                                     const fs::path& source) {
    // Not blocked by a pipe or device in the file's place: only a regular file is copied.
    const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (in < 0) return platform::Error{errno, std::strerror(errno)};
    struct stat status {};
    if (::fstat(in, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(in);
        return platform::Error{EINVAL, "The movie is no file"};
    }
    // The copy keeps the movie's kind in its extension when that is a plain one.
    std::string extension = source.extension().string();
    // The leading dot is dropped from the extension. For "clip.MOV" the copy keeps "MOV". An
    // extension that is empty, longer than 10 characters, or contains any non-alphanumeric byte
    // falls back to "mov".
    if (!extension.empty()) extension.erase(0, 1);
    const bool plain = !extension.empty() && extension.size() <= 10 &&
                       std::all_of(extension.begin(), extension.end(),
                                   [](unsigned char c) { return std::isalnum(c) != 0; });
    auto copy = fillTempFile(folder, plain ? extension : "mov", [in](int out) {
        // The copy uses a 1 MiB buffer and ends at end of file. Read errors other than EINTR, and
        // any write error, return their error number, and fillTempFile then removes the partial
        // copy.
        std::vector<std::uint8_t> buffer(1 << 20);
        for (;;) {
            const ssize_t n = ::read(in, buffer.data(), buffer.size());
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return errno;
            if (n == 0) return 0;
            if (int error = writeAll(out, buffer.data(), static_cast<std::size_t>(n))) {
                return error;
            }
        }
    });
    ::close(in);
    return copy;
}

void BRVCamera::cleanup(const BRVCommandPtr& command) {
    bool failed = false;
    std::error_code ec;
    const fs::path folder = tempFolder();
    // Items are removed as they are, links included: nothing is followed out of the folder.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (!name.starts_with(kTempPrefix)) continue;
        std::error_code removeError;
        fs::remove_all(it->path(), removeError);
        if (removeError) {
            platform::logf("Failed to delete: {} (error: {})", it->path().string(),
                           removeError.message());
            failed = true;
        }
    }
    auto delegate = commandDelegate();
    // Without a delegate the files are still removed, but no answer is sent.
    if (!delegate) return;
    // One or more failed removals produce a single IOError; otherwise the result is Ok without a
    // message.
    delegate->sendPluginResult(failed ? BRVPluginResult::resultWithStatusMessageAsString(
                                            PluginResultStatus::IOError, kCleanupFailed)
                                      : BRVPluginResult::resultWithStatus(PluginResultStatus::Ok),
                               command->callbackId());
}

// No result is sent for this action.
void BRVCamera::repositionPopover(const BRVCommandPtr& /*command*/) {
    // Pickers are never shown in a popover on the desktop; there is nothing to move.
}

}  // namespace brv
