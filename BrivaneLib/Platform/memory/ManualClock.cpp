#include "ManualClock.h"

namespace brv::platform::memory {

TimerId ManualClock::after(Duration delay, std::function<void()> fn) {
    TimerId id = next_++;
    timers_.emplace(std::make_pair(now_ + delay, id), std::move(fn));
    return id;
}

void ManualClock::cancel(TimerId id) {
    std::erase_if(timers_, [id](const auto& entry) { return entry.first.second == id; });
}

void ManualClock::advance(Duration by) {
    const TimePoint until = now_ + by;
    while (!timers_.empty() && timers_.begin()->first.first <= until) {
        auto node = timers_.extract(timers_.begin());
        now_ = node.key().first;
        node.mapped()();
    }
    now_ = until;
}

}  // namespace brv::platform::memory
