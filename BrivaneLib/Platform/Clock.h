#pragma once
// Time and timers. The GLib clock fires timers from the main loop; the manual clock of the memory
// backend fires them when a test advances it.
#include <chrono>
#include <cstdint>
#include <functional>

namespace brv::platform {

using Duration = std::chrono::steady_clock::duration;
using TimePoint = std::chrono::steady_clock::time_point;
using TimerId = std::uint64_t;

class Clock {
public:
    virtual ~Clock() = default;
    virtual TimePoint now() = 0;
    // Runs fn once on the main thread after the delay. Returns an id for cancel().
    virtual TimerId after(Duration delay, std::function<void()> fn) = 0;
    virtual void cancel(TimerId id) = 0;
};

}  // namespace brv::platform
