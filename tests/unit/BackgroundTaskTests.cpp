#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "Platform/BackgroundTasks.h"

namespace brv::platform {
namespace {
using namespace std::chrono_literals;

TEST(BackgroundTasks, WaitingEndsWhenTasksEndOrExpiresTheRest) {
    auto tasks = std::make_shared<BackgroundTasks>();
    int expired = 0;
    BackgroundTaskId quick = tasks->begin([&] { ++expired; });
    std::thread worker([tasks, quick] {
        std::this_thread::sleep_for(20ms);
        tasks->end(quick);
        tasks->end(quick);  // twice is harmless
    });
    EXPECT_TRUE(tasks->waitUntilDone(10s));
    worker.join();
    EXPECT_EQ(expired, 0);

    // A task that never ends: its handler runs once the time is up, and it is gone afterwards,
    // also when the handler does not end it.
    BackgroundTaskId slow = kBackgroundTaskInvalid;
    slow = tasks->begin([&] {
        ++expired;
        tasks->end(slow);
    });
    tasks->begin([&] { ++expired; });
    EXPECT_EQ(tasks->count(), 2u);
    EXPECT_FALSE(tasks->waitUntilDone(10ms));
    EXPECT_EQ(expired, 2);
    EXPECT_EQ(tasks->count(), 0u);
}

}  // namespace
}  // namespace brv::platform
