#pragma once
// A clock that moves only when a test advances it; due timers fire in time order, on the thread
// that advances it. Timers may be set and cancelled from any thread (backends arm them from
// background work).
#include <map>
#include <mutex>
#include <utility>

#include "../Clock.h"

namespace brv::platform::memory {

class ManualClock : public Clock {
public:
    TimePoint now() override;
    TimerId after(Duration delay, std::function<void()> fn) override;
    void cancel(TimerId id) override;

    // Moves time forward, firing every timer that falls due, in order.
    void advance(Duration by);
    std::size_t pendingTimers() const;

private:
    mutable std::mutex mutex_;  // not held while a timer runs
    TimePoint now_{};
    TimerId next_ = 1;
    std::map<std::pair<TimePoint, TimerId>, std::function<void()>> timers_;
};

}  // namespace brv::platform::memory
