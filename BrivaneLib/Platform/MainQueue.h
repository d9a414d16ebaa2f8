#pragma once
// The main thread's run loop: the GLib default main context. The main queue runs jobs in FIFO
// order, each on a later iteration than the one that queued it. While the queue is held (during
// a synchronous script evaluation) jobs wait and run, in order, after the last hold is released.
#include <functional>

namespace brv::platform {

using Job = std::function<void()>;

// Marks the calling thread as the main thread (done once by the platform at start-up).
void markMainThread();
bool isMainThread();
// Aborts with a message when called off the main thread.
void assertMainThread(const char* where);

class MainQueue {
public:
    // Queues a job for a later turn of the main loop. Callable from any thread. An exception the
    // job raises is logged and dropped (Guarded.h).
    static void async(Job job);
    // Holds and releases the queue; holds nest.
    static void hold();
    static void release();
    static bool held();
    // Iterates the default main context until no main-queue job and no other ready source is
    // left (for tests and for shutdown). Returns the number of iterations that did work.
    static int runUntilIdle(int maxIterations = 100000);
    // Jobs waiting, for tests.
    static std::size_t pending();
};

// Holds the main queue for a scope.
class MainQueueHold {
public:
    MainQueueHold() { MainQueue::hold(); }
    ~MainQueueHold() { MainQueue::release(); }
    MainQueueHold(const MainQueueHold&) = delete;
    MainQueueHold& operator=(const MainQueueHold&) = delete;
};

}  // namespace brv::platform
