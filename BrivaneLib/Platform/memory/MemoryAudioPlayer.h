#pragma once
// A recorded player: tests read whether it plays and what it was set to.
#include "../AudioPlayer.h"

namespace brv::platform::memory {

class MemoryAudioPlayer : public AudioPlayer {
public:
    bool play() override {
        ++plays_;
        playing_ = true;
        return true;
    }
    void pause() override {
        ++pauses_;
        playing_ = false;
    }
    bool isPlaying() const override { return playing_; }
    void setVolume(double volume) override { volume_ = volume; }
    void setNumberOfLoops(int loops) override { loops_ = loops; }

    double volume() const { return volume_; }
    int loops() const { return loops_; }
    int plays() const { return plays_; }
    int pauses() const { return pauses_; }

private:
    bool playing_ = false;
    double volume_ = 1;
    int loops_ = 0;
    int plays_ = 0;
    int pauses_ = 0;
};

}  // namespace brv::platform::memory
