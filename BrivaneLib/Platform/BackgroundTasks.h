#pragma once
// Work the application asks to finish before it stops (a backup, a transfer). Each task has an
// expiry handler that runs when the platform's time for it is up. Callable from any thread; work
// running off the main thread keeps a shared reference so that it can end its task even while the
// application winds down.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>

#include "Clock.h"

namespace brv::platform {

using BackgroundTaskId = std::uint64_t;
inline constexpr BackgroundTaskId kBackgroundTaskInvalid = 0;

class BackgroundTasks {
public:
    BackgroundTaskId begin(std::function<void()> expirationHandler);
    // Ending an unknown or already ended task does nothing.
    void end(BackgroundTaskId id);
    std::size_t count() const;
    // The time is up for every running task: each expiry handler runs, on the calling thread.
    // A handler is expected to end its task; tasks it leaves running are dropped afterwards.
    void expireAll();
    // Waits until no task runs or the timeout passes, then expires what is left. True when every
    // task ended by itself.
    bool waitUntilDone(Duration timeout);

private:
    mutable std::mutex mutex_;
    std::condition_variable ended_;
    BackgroundTaskId next_ = 1;
    std::map<BackgroundTaskId, std::function<void()>> tasks_;
};

}  // namespace brv::platform
