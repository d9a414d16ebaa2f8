/*
 * Keeps a locked map from task id to expiry handler, with ids counting up from 1. end and
 * expireAll wake waitUntilDone through the condition variable, whose predicate checks again for an
 * empty map.
 */
#include "BackgroundTasks.h"

#include <vector>

namespace brv::platform {

BackgroundTaskId BackgroundTasks::begin(std::function<void()> expirationHandler) {
    std::lock_guard lock(mutex_);
    BackgroundTaskId id = next_++;
    tasks_.emplace(id, std::move(expirationHandler));
    return id;
}

void BackgroundTasks::end(BackgroundTaskId id) {
    {
        std::lock_guard lock(mutex_);
        // An unknown id returns before notifying, so waiters are not woken for nothing.
        if (tasks_.erase(id) == 0) return;
    }
    ended_.notify_all();
}

std::size_t BackgroundTasks::count() const {
    std::lock_guard lock(mutex_);
    return tasks_.size();
}

void BackgroundTasks::expireAll() {
    std::vector<std::pair<BackgroundTaskId, std::function<void()>>> expired;
    {
        std::lock_guard lock(mutex_);
        // Copies, not references: a handler's own end() call erases its map entry while it runs.
        for (auto& [id, handler] : tasks_) expired.emplace_back(id, handler);
    }
    // Handlers run unlocked: they end their own task.
    for (auto& [id, handler] : expired) {
        if (handler) handler();
    }
    {
        std::lock_guard lock(mutex_);
        // Erasing an id that a handler already ended does nothing. A task begun while the handlers
        // ran is not in the copy and stays.
        for (auto& [id, handler] : expired) tasks_.erase(id);
    }
    ended_.notify_all();
}

bool BackgroundTasks::waitUntilDone(Duration timeout) {
    {
        std::unique_lock lock(mutex_);
        if (ended_.wait_for(lock, timeout, [this] { return tasks_.empty(); })) return true;
    }
    expireAll();
    return false;
}

}  // namespace brv::platform
