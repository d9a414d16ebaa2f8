/*
 * Keeps one process-wide FIFO of jobs and drains it from a GLib idle source on the default main
 * context. async() queues a job and schedules the drain. hold() removes a pending source so that
 * nothing runs, and release() schedules again once the last hold is gone. scheduleLocked() is the
 * one place a source is added, so at most one exists at a time. dispatch() runs only the jobs
 * present when it starts.
 */
#include "MainQueue.h"

#include <glib.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <thread>

#include "Guarded.h"

namespace brv::platform {
namespace {

std::atomic<std::thread::id> gMainThread{};

struct QueueState {
    std::mutex mutex;
    std::deque<Job> jobs;
    guint source = 0;  // idle source on the default context while jobs wait and nothing holds
    int holds = 0;     // main thread only
};

QueueState& state() {
    static QueueState s;
    return s;
}

gboolean dispatch(gpointer);

// Caller holds the mutex.
void scheduleLocked(QueueState& s) {
    // A source is added only when jobs wait, none is already pending and no hold is active.
    if (s.source == 0 && !s.jobs.empty() && s.holds == 0) {
        s.source = g_idle_add_full(G_PRIORITY_DEFAULT, guardedCallback(callable<dispatch>), nullptr,
                                   nullptr);
    }
}

gboolean dispatch(gpointer) {
    QueueState& s = state();
    std::size_t count;
    {
        std::lock_guard lock(s.mutex);
        s.source = 0;
        count = s.jobs.size();  // jobs queued by these jobs wait for the next turn
    }
    for (std::size_t i = 0; i < count; ++i) {
        Job job;
        {
            std::lock_guard lock(s.mutex);
            // A hold taken by a job stops the drain at once; the remaining jobs wait for
            // release().
            if (s.holds > 0 || s.jobs.empty()) break;
            job = std::move(s.jobs.front());
            s.jobs.pop_front();
        }
        guarded("A main-queue job", job);
    }
    std::lock_guard lock(s.mutex);
    scheduleLocked(s);
    // The source always removes itself; scheduleLocked() has just added a fresh one if jobs
    // remain.
    return G_SOURCE_REMOVE;
}

}  // namespace

void markMainThread() {
    gMainThread = std::this_thread::get_id();
}

bool isMainThread() {
    auto id = gMainThread.load();
    // Until markMainThread() runs, every thread counts as the main one.
    return id == std::thread::id{} || id == std::this_thread::get_id();
}

void assertMainThread(const char* where) {
    if (!isMainThread()) {
        std::fprintf(stderr, "%s must run on the main thread\n", where);
        std::abort();
    }
}

void MainQueue::async(Job job) {
    QueueState& s = state();
    std::lock_guard lock(s.mutex);
    s.jobs.push_back(std::move(job));
    scheduleLocked(s);
}

void MainQueue::hold() {
    QueueState& s = state();
    std::lock_guard lock(s.mutex);
    ++s.holds;
    if (s.source != 0) {
        g_source_remove(s.source);
        s.source = 0;
    }
}

void MainQueue::release() {
    QueueState& s = state();
    std::lock_guard lock(s.mutex);
    // An unmatched release() leaves holds at zero instead of going negative.
    if (s.holds > 0) --s.holds;
    scheduleLocked(s);
}

bool MainQueue::held() {
    QueueState& s = state();
    std::lock_guard lock(s.mutex);
    return s.holds > 0;
}

std::size_t MainQueue::pending() {
    QueueState& s = state();
    std::lock_guard lock(s.mutex);
    return s.jobs.size();
}

int MainQueue::runUntilIdle(int maxIterations) {
    int worked = 0;
    while (worked < maxIterations && g_main_context_iteration(nullptr, FALSE)) ++worked;
    return worked;
}

}  // namespace brv::platform
