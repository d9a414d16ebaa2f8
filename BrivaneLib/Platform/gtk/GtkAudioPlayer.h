#pragma once
// A sound file played by GTK's media stream (GStreamer, where GTK's media backend is installed).
// Where the stream cannot play (no media backend, no sound device) the player only records what
// it was asked, and says once in the log that it does not play.
#include <gtk/gtk.h>

#include <filesystem>

#include "../AudioPlayer.h"
#include "GObjectPtr.h"

namespace brv::platform::gtk {

class GtkAudioPlayer : public AudioPlayer {
public:
    explicit GtkAudioPlayer(const std::filesystem::path& file);
    bool play() override;
    void pause() override;
    bool isPlaying() const override { return playing_; }
    void setVolume(double volume) override;
    void setNumberOfLoops(int loops) override;

private:
    bool usable();

    GObjectPtr<GtkMediaStream> stream_;
    bool playing_ = false;
    bool reported_ = false;
};

}  // namespace brv::platform::gtk
