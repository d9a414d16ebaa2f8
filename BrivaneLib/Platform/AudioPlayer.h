#pragma once
// Sound: the application's audio session (how its sound mixes with others) and a player of one
// sound file. The desktop has no audio session of its own; the session records what was asked.
#include <string_view>

namespace brv::platform {

// Posted on the default notification centre when the system interrupts the application's sound
// (and again when the interruption ends).
inline constexpr std::string_view kAudioSessionInterruptionNotification =
    "AudioSessionInterruptionNotification";

class AudioSession {
public:
    bool active() const { return active_; }
    void setActive(bool on) { active_ = on; }
    // Playback that may go on in the background, mixed with other applications' sound or not.
    void setCategoryPlayback(bool mixWithOthers) {
        playback_ = true;
        mixWithOthers_ = mixWithOthers;
    }
    bool playback() const { return playback_; }
    bool mixWithOthers() const { return mixWithOthers_; }

private:
    bool active_ = false;
    bool playback_ = false;
    bool mixWithOthers_ = false;
};

class AudioPlayer {
public:
    virtual ~AudioPlayer() = default;
    // Starts or resumes; false when the sound cannot play (no sound device, say).
    virtual bool play() = 0;
    virtual void pause() = 0;
    virtual bool isPlaying() const = 0;
    // 0 silent to 1 full.
    virtual void setVolume(double volume) = 0;
    // -1 repeats without end; n plays n more times after the first.
    virtual void setNumberOfLoops(int loops) = 0;
};

}  // namespace brv::platform
