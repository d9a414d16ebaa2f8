#pragma once
// Timers on the GLib default main context. A timer that falls due while a script evaluation holds
// the main queue waits for the replay, so nothing fires inside an evaluation.
#include <functional>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "../Clock.h"

namespace brv::platform::gtk {

class GtkClock : public Clock {
public:
    GtkClock() = default;
    ~GtkClock() override;
    GtkClock(const GtkClock&) = delete;
    GtkClock& operator=(const GtkClock&) = delete;

    TimePoint now() override { return std::chrono::steady_clock::now(); }
    // Callable from any thread; fn runs on the main thread.
    TimerId after(Duration delay, std::function<void()> fn) override;
    void cancel(TimerId id) override;

    std::size_t pendingTimers() const;

private:
    struct Timer;
    // Shared with the timers, so that a timer waiting for its replay can still check whether it was
    // cancelled after the clock itself is gone.
    struct State {
        std::mutex mutex;
        TimerId next = 1;
        std::unordered_map<TimerId, std::shared_ptr<Timer>> timers;
    };
    static int fire(void* data);

    std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace brv::platform::gtk
