#pragma once
// One running named timer.
#include <string>

#include "Platform/Clock.h"

namespace brv {

class BRVTimerItem {
public:
    BRVTimerItem(std::string name, platform::TimePoint started)
        : name_(std::move(name)), started_(started), ended_(started) {}

    // "[BRVTimer][name] 12.345678ms": ended minus started, in milliseconds.
    void log() const;

    const std::string& name() const { return name_; }
    platform::TimePoint started() const { return started_; }
    platform::TimePoint ended() const { return ended_; }
    void setEnded(platform::TimePoint ended) { ended_ = ended; }

private:
    std::string name_;  // in the letter case of the first start
    platform::TimePoint started_;
    platform::TimePoint ended_;
};

}  // namespace brv
