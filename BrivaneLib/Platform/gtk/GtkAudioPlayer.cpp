#include "GtkAudioPlayer.h"

#include "../Log.h"

namespace brv::platform::gtk {

GtkAudioPlayer::GtkAudioPlayer(const std::filesystem::path& file)
    : stream_(gtk_media_file_new_for_filename(file.c_str())) {}

bool GtkAudioPlayer::usable() {
    const GError* error = stream_ ? gtk_media_stream_get_error(stream_.get()) : nullptr;
    if (!error) return true;
    if (!reported_) {
        reported_ = true;
        logf("Background audio does not play: {}", error->message);
    }
    return false;
}

bool GtkAudioPlayer::play() {
    // Playing is what was asked, whether or not the sound can be heard.
    playing_ = true;
    if (!usable()) return false;
    gtk_media_stream_play(stream_.get());
    return usable();
}

void GtkAudioPlayer::pause() {
    playing_ = false;
    if (stream_ && !gtk_media_stream_get_error(stream_.get())) {
        gtk_media_stream_pause(stream_.get());
    }
}

void GtkAudioPlayer::setVolume(double volume) {
    if (stream_) gtk_media_stream_set_volume(stream_.get(), volume);
}

void GtkAudioPlayer::setNumberOfLoops(int loops) {
    // The stream loops without end or not at all; a count above 0 plays once more per loop on a
    // phone, which no caller asks for here.
    if (stream_) gtk_media_stream_set_loop(stream_.get(), loops != 0);
}

}  // namespace brv::platform::gtk
