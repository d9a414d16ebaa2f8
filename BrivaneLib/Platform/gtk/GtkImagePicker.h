#pragma once
// The desktop picker. Files and the photo library: a GtkFileChooserNative (the desktop portal
// when one runs) with picture and movie filters; a pick from the photo library's folder carries
// its asset URL. Camera: one still from GStreamer (v4l2src on a video device).
//
// Settings (environment):
// - BRIVANE_CAMERA: the camera, "videotestsrc" (GStreamer's test source) or a video device path;
//   "none" for no camera. Default: /dev/video0 (/dev/video1 as front camera) when present.
// - BRIVANE_PICKER_SELECT: automation for tests and demos. The chooser opens with this absolute
//   path selected and is accepted with it shortly after it shows; "cancel" cancels it instead.
#include <gtk/gtk.h>

#include <functional>
#include <memory>

#include "../ImagePicker.h"
#include "../PhotoLibrary.h"

namespace brv::platform::gtk {

class GtkImagePicker : public ImagePicker {
public:
    GtkImagePicker(std::function<GtkWindow*()> parent, PhotoLibrary& library);
    ~GtkImagePicker() override;

    bool isSourceTypeAvailable(PickerSource source) override;
    void present(const PickerRequest& request, Completion completion) override;
    void dismiss() override;

    struct Session;

private:
    void presentChooser(const PickerRequest& request);
    void captureStill(const PickerRequest& request);

    std::function<GtkWindow*()> parent_;
    PhotoLibrary& library_;
    std::shared_ptr<Session> session_;
};

}  // namespace brv::platform::gtk
