/*
 * Lets the page pick an image or a movie, either from a GTK native file chooser or as a still
 * taken by a camera through a GStreamer pipeline on a worker thread. present starts one Session
 * and replaces any earlier one. The camera path and the chooser's response reach that session only
 * through weak pointers, and Session::finish answers its completion once, then hides the chooser
 * and disconnects it. Environment variables choose the camera and can answer the chooser
 * automatically. Stills come back as JPEG bytes with EXIF fields made here; chosen files come back
 * by path, with an asset URL for images or a file URI for movies.
 */
#include "GtkImagePicker.h"

#include <gst/gst.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <string>

#include <fmt/format.h>

#include "../GLibPtr.h"
#include "../Image.h"
#include "../Log.h"
#include "../MainQueue.h"
#include "../ThreadPool.h"

namespace brv::platform::gtk {

// One presentation: answered at most once, and not at all once dismissed or replaced.
struct GtkImagePicker::Session {
    Completion completion;
    GObjectPtr<GtkFileChooserNative> chooser;
    SignalConnection response;
    PhotoLibrary* library = nullptr;

    void finish(std::optional<PickedMedia> media) {
        // The completion is moved out and cleared before anything else, so a second finish, or a
        // finish reached from inside done, finds nothing to call.
        auto done = std::move(completion);
        completion = nullptr;
        if (chooser) gtk_native_dialog_hide(GTK_NATIVE_DIALOG(chooser.get()));
        // Disconnecting means a later response from the hidden chooser no longer reaches this
        // session.
        response.disconnect();
        if (done) done(std::move(media));
    }
};

namespace {

std::string cameraSetting() {
    const char* value = std::getenv("BRIVANE_CAMERA");
    return value ? value : "";
}

bool isCharacterDevice(const char* path) {
    struct stat st {};
    return ::stat(path, &st) == 0 && S_ISCHR(st.st_mode);
}

// The camera for a device direction (0 rear, 1 front), or none.
std::optional<std::string> cameraFor(int device) {
    const std::string setting = cameraSetting();
    // A setting of none turns the camera off. videotestsrc selects GStreamer's test source. Any
    // other non-empty setting must be a character device, with no fallback.
    if (setting == "none") return std::nullopt;
    if (setting == "videotestsrc") return setting;
    if (!setting.empty()) {
        return isCharacterDevice(setting.c_str()) ? std::optional(setting) : std::nullopt;
    }
    // With no setting, the front direction tries /dev/video1 first, and both directions then fall
    // back to /dev/video0; a front request without /dev/video1 therefore gets /dev/video0.
    if (device == 1 && isCharacterDevice("/dev/video1")) return "/dev/video1";
    if (isCharacterDevice("/dev/video0")) return "/dev/video0";
    return std::nullopt;
}

bool gstreamerReady() {
    // Initialised once in a function-local static; a failed initialisation is remembered and never
    // retried.
    static const bool ready = [] {
        GErrorPtr error;
        return gst_init_check(nullptr, nullptr, out(error)) != FALSE;
    }();
    return ready;
}

struct MiniObjectUnref {
    // GStreamer mini objects are not GObjects, so each kind gets its own unref overload.
    void operator()(GstMessage* m) const { gst_message_unref(m); }
    void operator()(GstSample* s) const { gst_sample_unref(s); }
};

// One still from the camera as JPEG bytes. Blocks (up to ten seconds) on a worker thread.
Result<std::vector<std::uint8_t>> takeStill(const std::string& camera) {
    if (!gstreamerReady()) return Error{1, "GStreamer is not available"};
    const bool testSource = camera == "videotestsrc";
    auto pipeline = GObjectPtr<GstElement>::sink(gst_pipeline_new("brivane-camera"));
    GstElement* source = gst_element_factory_make(testSource ? "videotestsrc" : "v4l2src", nullptr);
    GstElement* convert = gst_element_factory_make("videoconvert", nullptr);
    GstElement* filter = gst_element_factory_make("capsfilter", nullptr);
    GstElement* sink = gst_element_factory_make("fakesink", nullptr);
    // The pipeline frees itself through its GObjectPtr; any loose element is still floating, so
    // sinking it and then unreffing it frees it.
    if (!pipeline || !source || !convert || !filter || !sink) {
        for (GstElement* e : {source, convert, filter, sink}) {
            if (e) gst_object_unref(gst_object_ref_sink(e));
        }
        return Error{1, "The camera's GStreamer elements are missing"};
    }
    // A real camera gets a few frames to settle its exposure; the test source needs one.
    g_object_set(source, "num-buffers", testSource ? 1 : 8, nullptr);
    if (!testSource) g_object_set(source, "device", camera.c_str(), nullptr);
    // The test source is held to a fixed 640 by 480 frame; a real camera only has to deliver RGB,
    // in any size it offers.
    g_autoptr(GstCaps) caps = gst_caps_from_string(
        testSource ? "video/x-raw,format=RGB,width=640,height=480" : "video/x-raw,format=RGB");
    g_object_set(filter, "caps", caps, nullptr);
    // The sink keeps the last frame it received for reading afterwards, and sync off lets frames
    // flow without waiting on the clock.
    g_object_set(sink, "enable-last-sample", TRUE, "sync", FALSE, nullptr);
    gst_bin_add_many(GST_BIN(pipeline.get()), source, convert, filter, sink, nullptr);
    if (!gst_element_link_many(source, convert, filter, sink, nullptr)) {
        // The elements already belong to the bin here, so the pipeline's pointer frees them on
        // this return.
        return Error{1, "The camera pipeline could not be linked"};
    }
    gst_element_set_state(pipeline.get(), GST_STATE_PLAYING);
    GObjectPtr<GstBus> bus(gst_element_get_bus(pipeline.get()));
    // Waits at most ten seconds for end of stream, which follows the last of the counted buffers,
    // or for an error; a timeout gives no message and so no sample.
    std::unique_ptr<GstMessage, MiniObjectUnref> message(gst_bus_timed_pop_filtered(
        bus.get(), 10 * GST_SECOND,
        static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR)));
    std::unique_ptr<GstSample, MiniObjectUnref> sample;
    // Only end of stream yields a picture; an error or a timeout leaves the sample empty.
    if (message && GST_MESSAGE_TYPE(message.get()) == GST_MESSAGE_EOS) {
        GstSample* last = nullptr;
        g_object_get(sink, "last-sample", &last, nullptr);
        sample.reset(last);
    }
    // The pipeline is stopped on every path after it was started, before the sample is inspected.
    gst_element_set_state(pipeline.get(), GST_STATE_NULL);
    if (!sample) return Error{1, "The camera delivered no picture"};

    const GstStructure* format = gst_caps_get_structure(gst_sample_get_caps(sample.get()), 0);
    int width = 0, height = 0;
    gst_structure_get_int(format, "width", &width);
    gst_structure_get_int(format, "height", &height);
    GstBuffer* buffer = gst_sample_get_buffer(sample.get());
    GstMapInfo map;
    if (width <= 0 || height <= 0 || !buffer || !gst_buffer_map(buffer, &map, GST_MAP_READ)) {
        return Error{1, "The camera delivered no picture"};
    }
    // Rows of RGB frames are padded to four bytes.
    const std::size_t stride = (static_cast<std::size_t>(width) * 3 + 3) & ~std::size_t(3);
    std::vector<std::uint8_t> rgb;
    // A buffer smaller than height padded rows leaves rgb empty, and that is reported as no
    // picture.
    if (map.size >= stride * static_cast<std::size_t>(height)) {
        rgb.reserve(static_cast<std::size_t>(width) * height * 3);
        for (int y = 0; y < height; ++y) {
            const auto* row = map.data + stride * static_cast<std::size_t>(y);
            rgb.insert(rgb.end(), row, row + static_cast<std::size_t>(width) * 3);
        }
    }
    gst_buffer_unmap(buffer, &map);
    if (rgb.empty()) return Error{1, "The camera delivered no picture"};
    // The rows were copied without their padding, so the pixels are packed three bytes per pixel.
    auto image = Image::fromPixels({width, height}, 3, rgb);
    if (!image) return image.error();
    return image->encodeJPEG(92);
}

ExifFields captureMetadata(const std::string& camera, int width, int height) {
    // The time is local; tm_year counts from 1900 and tm_mon from 0, hence the offsets in the EXIF
    // date format.
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    const std::string when =
        fmt::format("{:04}:{:02}:{:02} {:02}:{:02}:{:02}", tm.tm_year + 1900, tm.tm_mon + 1,
                    tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    return ExifFields{
        {"Exif.Photo.DateTimeOriginal", when},
        {"Exif.Photo.DateTimeDigitized", when},
        {"Exif.Photo.PixelXDimension", std::to_string(width)},
        {"Exif.Photo.PixelYDimension", std::to_string(height)},
        {"Exif.Image.Model", camera == "videotestsrc" ? "Test camera" : camera},
    };
}

bool isMovie(const std::string& path) {
    // The type is guessed from the file name alone, with no data, and only a video/ MIME type
    // counts as a movie.
    GCharPtr type(g_content_type_guess(path.c_str(), nullptr, 0, nullptr));
    GCharPtr mime(type ? g_content_type_get_mime_type(type.get()) : nullptr);
    return mime && std::string_view(mime.get()).starts_with("video/");
}

}  // namespace

GtkImagePicker::GtkImagePicker(std::function<GtkWindow*()> parent, PhotoLibrary& library)
    : parent_(std::move(parent)), library_(library) {}

GtkImagePicker::~GtkImagePicker() {
    // Clearing the completion means an answer that arrives after the picker is gone calls nothing.
    if (session_) session_->completion = nullptr;
}

bool GtkImagePicker::isSourceTypeAvailable(PickerSource source) {
    // Only the camera can be missing; it is checked for the rear direction and needs a usable
    // camera, GStreamer and the matching source element.
    if (source != PickerSource::Camera) return true;
    const auto camera = cameraFor(0);
    if (!camera || !gstreamerReady()) return false;
    return gst_element_factory_find(*camera == "videotestsrc" ? "videotestsrc" : "v4l2src") !=
           nullptr;
}

void GtkImagePicker::present(const PickerRequest& request, Completion completion) {
    // Any earlier session is dismissed first, so its completion is dropped unanswered before the
    // new one starts.
    dismiss();
    session_ = std::make_shared<Session>();
    session_->completion = std::move(completion);
    session_->library = &library_;
    if (request.source == PickerSource::Camera) {
        captureStill(request);
    } else {
        presentChooser(request);
    }
}

void GtkImagePicker::dismiss() {
    if (!session_) return;
    auto session = std::move(session_);
    // The completion is cleared before finish, so a dismissed session is closed without being
    // answered.
    session->completion = nullptr;
    session->finish(std::nullopt);
}

void GtkImagePicker::captureStill(const PickerRequest& request) {
    std::weak_ptr<Session> weak = session_;
    const auto camera = cameraFor(request.cameraDevice).value_or("");
    // The blocking capture runs on the pool and its result comes back on the main queue; the weak
    // pointer lets a dismissed or replaced session drop it.
    ThreadPool::shared().submit([weak, camera] {
        auto still = takeStill(camera);
        MainQueue::async([weak, camera, still = std::move(still)]() mutable {
            auto session = weak.lock();
            if (!session) return;
            if (!still) {
                logf("Camera: {}", still.error().message);
                return session->finish(std::nullopt);
            }
            PickedMedia media;
            // The JPEG is decoded only to read its size; if decoding fails, the EXIF dimensions
            // are 0 by 0.
            auto header = Image::decode(*still);
            const PixelSize size = header ? header->storedSize() : PixelSize{};
            media.imageBytes = std::move(*still);
            media.mediaMetadata = captureMetadata(camera, size.width, size.height);
            session->finish(std::move(media));
        });
    });
}

void GtkImagePicker::presentChooser(const PickerRequest& request) {
    const bool images = std::find(request.mediaTypes.begin(), request.mediaTypes.end(),
                                  kMediaTypeImage) != request.mediaTypes.end();
    const bool movies = std::find(request.mediaTypes.begin(), request.mediaTypes.end(),
                                  kMediaTypeMovie) != request.mediaTypes.end();
    GtkWindow* parent = parent_ ? parent_() : nullptr;
    // The title asks for a movie only when movies are wanted and images are not.
    session_->chooser = GObjectPtr<GtkFileChooserNative>(
        gtk_file_chooser_native_new(movies && !images ? "Choose a movie" : "Choose a picture",
                                    parent, GTK_FILE_CHOOSER_ACTION_OPEN, "_Open", "_Cancel"));
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(session_->chooser.get());
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(session_->chooser.get()), TRUE);
    auto addFilter = [chooser](const char* name, std::initializer_list<const char*> types) {
        GObjectPtr<GtkFileFilter> filter(gtk_file_filter_new());
        gtk_file_filter_set_name(filter.get(), name);
        for (const char* type : types) gtk_file_filter_add_mime_type(filter.get(), type);
        gtk_file_chooser_add_filter(chooser, filter.get());
    };
    // When both kinds are wanted a combined filter comes first, then one filter for each kind; an
    // empty media type list adds no filter.
    if (images && movies) addFilter("Pictures and movies", {"image/*", "video/*"});
    if (images) addFilter("Pictures", {"image/*"});
    if (movies) addFilter("Movies", {"video/*"});

    // The saved-photos album is the library's own folder; the whole library starts in the
    // user's pictures.
    std::string start = request.source == PickerSource::SavedPhotosAlbum
                            ? library_.folder().string()
                            : std::string(g_get_user_special_dir(G_USER_DIRECTORY_PICTURES)
                                              ? g_get_user_special_dir(G_USER_DIRECTORY_PICTURES)
                                              : "");
    // The start folder is applied only if it exists as a directory.
    if (!start.empty() && g_file_test(start.c_str(), G_FILE_TEST_IS_DIR)) {
        GObjectPtr<GFile> folder(g_file_new_for_path(start.c_str()));
        gtk_file_chooser_set_current_folder(chooser, folder.get(), nullptr);
    }

    struct Handler {
        static void onResponse(GtkNativeDialog* dialog, int response, gpointer data) {
            auto* weak = static_cast<std::weak_ptr<Session>*>(data);
            auto session = weak->lock();
            if (!session) return;
            std::optional<std::string> path;
            // Only an accepted response with a local path gives a file; anything else is answered
            // as a cancel.
            if (response == GTK_RESPONSE_ACCEPT) {
                GObjectPtr<GFile> file(gtk_file_chooser_get_file(GTK_FILE_CHOOSER(dialog)));
                GCharPtr native(file ? g_file_get_path(file.get()) : nullptr);
                if (native) path = native.get();
            }
            answer(*session, path);
        }
        static void answer(Session& session, const std::optional<std::string>& path) {
            // No path finishes with nothing; a movie is given as its file and file URI, and any
            // other file as an image with the library's asset URL.
            if (!path) return session.finish(std::nullopt);
            PickedMedia media;
            if (isMovie(*path)) {
                media.mediaType = kMediaTypeMovie;
                GCharPtr uri(g_filename_to_uri(path->c_str(), nullptr, nullptr));
                media.mediaURL = uri ? uri.get() : "";
                media.movieFile = *path;
            } else {
                media.imageFile = *path;
                media.referenceURL = session.library->assetURLForFile(*path);
            }
            session.finish(std::move(media));
        }
    };
    // The weak pointer lives on the heap for the signal's lifetime and is deleted by the destroy
    // notify when the handler is disconnected.
    auto* weak = new std::weak_ptr<Session>(session_);
    session_->response = SignalConnection(
        session_->chooser.get(),
        g_signal_connect_data(
            session_->chooser.get(), "response",
            G_CALLBACK(guardedCallback(
                [](GtkNativeDialog* d, int r, gpointer data) { Handler::onResponse(d, r, data); })),
            weak,
            [](gpointer data, GClosure*) { delete static_cast<std::weak_ptr<Session>*>(data); },
            GConnectFlags(0)));

    const char* automation = std::getenv("BRIVANE_PICKER_SELECT");
    std::optional<std::string> automated;
    // The variable holds either a path, which is preselected in the chooser, or cancel.
    if (automation && *automation) {
        automated = automation;
        if (*automated != "cancel") {
            GObjectPtr<GFile> file(g_file_new_for_path(automation));
            gtk_file_chooser_set_file(chooser, file.get(), nullptr);
        }
    }
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(session_->chooser.get()));
    if (automated) {
        // Accepted (or cancelled) as a user would, once the chooser is up.
        std::weak_ptr<Session> later = session_;
        struct Pending {
            std::weak_ptr<Session> session;
            std::string choice;
        };
        // After 300 milliseconds the choice is answered directly, without waiting for the dialog's
        // response; a session that is gone by then is skipped, and the Pending data is deleted
        // when the source is removed.
        g_timeout_add_full(G_PRIORITY_DEFAULT, 300, guardedCallback([](gpointer data) -> gboolean {
                               auto* pending = static_cast<Pending*>(data);
                               if (auto session = pending->session.lock()) {
                                   Handler::answer(*session, pending->choice == "cancel"
                                                                 ? std::nullopt
                                                                 : std::optional(pending->choice));
                               }
                               return G_SOURCE_REMOVE;
                           }),
                           new Pending{later, *automated},
                           [](gpointer data) { delete static_cast<Pending*>(data); });
    }
}

}  // namespace brv::platform::gtk
