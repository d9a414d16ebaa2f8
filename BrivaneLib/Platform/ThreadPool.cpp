/*
 * Runs submitted jobs on a fixed set of threads that share one mutex-guarded queue, taken front
 * first. busy_ counts jobs under way, and the worker that leaves the queue empty with nothing busy
 * signals idle_, which drain() waits for.
 */
#include "ThreadPool.h"

#include <algorithm>

#include "Guarded.h"

namespace brv::platform {

ThreadPool::ThreadPool(unsigned threads) {
    // A count of 0 still gets one thread, so submitted jobs always run.
    threads = std::max(1u, threads);
    threads_.reserve(threads);
    for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this] { work(); });
}

ThreadPool::~ThreadPool() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (auto& t : threads_) t.join();
}

void ThreadPool::submit(std::function<void()> job) {
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
    }
    wake_.notify_one();
}

void ThreadPool::drain() {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return jobs_.empty() && busy_ == 0; });
}

void ThreadPool::work() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
        // Reached only once stopping_ is set and the queue is empty, so jobs queued before
        // destruction still run before the threads are joined.
        if (jobs_.empty()) return;  // stopping, nothing left
        auto job = std::move(jobs_.front());
        jobs_.pop_front();
        ++busy_;
        // The lock is released while the job runs so submit() and other workers are not held up;
        // busy_ keeps drain() waiting meanwhile.
        lock.unlock();
        guarded("A background job", job);
        lock.lock();
        --busy_;
        if (jobs_.empty() && busy_ == 0) idle_.notify_all();
    }
}

ThreadPool& ThreadPool::shared() {
    static ThreadPool pool(std::max(2u, std::thread::hardware_concurrency()));
    return pool;
}

}  // namespace brv::platform
