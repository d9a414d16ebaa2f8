/*
 * A clock whose time moves only when advance is called. Timers are ordered by due time and then
 * id, so timers due together fire in the order they were set; all state sits under one mutex.
 */
#include "ManualClock.h"

namespace brv::platform::memory {

TimePoint ManualClock::now() {
    std::lock_guard lock(mutex_);
    return now_;
}

std::size_t ManualClock::pendingTimers() const {
    std::lock_guard lock(mutex_);
    return timers_.size();
}

TimerId ManualClock::after(Duration delay, std::function<void()> fn) {
    std::lock_guard lock(mutex_);
    TimerId id = next_++;
    timers_.emplace(std::make_pair(now_ + delay, id), std::move(fn));
    return id;
}

void ManualClock::cancel(TimerId id) {
    std::lock_guard lock(mutex_);
    std::erase_if(timers_, [id](const auto& entry) { return entry.first.second == id; });
}

void ManualClock::advance(Duration by) {
    std::unique_lock lock(mutex_);
    const TimePoint until = now_ + by;
    // Each due timer is taken out and run with the lock released and now set to its due time;
    // timers it adds that fall before until also run.
    while (!timers_.empty() && timers_.begin()->first.first <= until) {
        auto node = timers_.extract(timers_.begin());
        now_ = node.key().first;
        lock.unlock();
        node.mapped()();
        lock.lock();
    }
    now_ = until;
}

}  // namespace brv::platform::memory
