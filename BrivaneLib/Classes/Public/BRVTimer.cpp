/*
 * Keeps named intervals in one process-wide map keyed by the lower-cased name. The static start,
 * stop and clearAll forward to the shared instance. A start records the clock time. A stop removes
 * the entry, sets its end and logs the elapsed time. The mutex guards only the map, and logging
 * happens after it is released.
 */
#include "BRVTimer.h"

#include "BRVPreferences.h"
#include "Platform/Log.h"
#include "Platform/Platform.h"

namespace brv {

BRVTimer::BRVTimer() {
    items_.reserve(6);
}

void BRVTimer::start(std::string_view name) {
    sharedInstance().add(name);
}

void BRVTimer::stop(std::string_view name) {
    sharedInstance().remove(name);
}

void BRVTimer::clearAll() {
    sharedInstance().removeAll();
}

BRVTimer& BRVTimer::sharedInstance() {
    // Never destroyed: timers may be stopped while the process winds down.
    static BRVTimer* const timer = new BRVTimer();
    return *timer;
}

void BRVTimer::add(std::string_view name) {
    // The time is read before the lock, so it is the moment of the call rather than the moment the
    // mutex was obtained.
    const platform::TimePoint now = platform::shared().clock().now();
    std::unique_lock lock(mutex_);
    // A duplicate start leaves the first start time and the first letter case in place, and only
    // logs.
    auto [it, inserted] = items_.try_emplace(brv_lowercase(name), std::string(name), now);
    lock.unlock();
    if (!inserted) platform::logf("Timer called '{}' already exists.", name);
}

void BRVTimer::remove(std::string_view name) {
    const platform::TimePoint now = platform::shared().clock().now();
    std::unique_lock lock(mutex_);
    auto it = items_.find(brv_lowercase(name));
    if (it == items_.end()) {
        lock.unlock();
        platform::logf("Timer called '{}' does not exist.", name);
        return;
    }
    // The item is moved out and erased, so it can be ended and logged without holding the lock.
    BRVTimerItem item = std::move(it->second);
    items_.erase(it);
    lock.unlock();
    item.setEnded(now);
    item.log();
}

void BRVTimer::removeAll() {
    std::lock_guard lock(mutex_);
    items_.clear();
}

std::unordered_map<std::string, BRVTimerItem> BRVTimer::items() const {
    std::lock_guard lock(mutex_);
    return items_;
}

}  // namespace brv
