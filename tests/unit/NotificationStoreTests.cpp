// The desktop centre's store of pending notifications (Library/Notifications/pending.json).
#include <gtest/gtest.h>

#include <chrono>

#include "Platform/gtk/NotificationRequestCoding.h"

namespace brv::platform::gtk {
namespace {

std::string storeWithDue(const std::string& due) {
    return R"({"version":1,"pending":[{"request":{"identifier":"a","content":{"title":"T"},)"
           R"("trigger":{"kind":"interval","seconds":60,"repeats":false}},"due":)" +
           due + "}]}";
}

// A due time beyond the clock's range (a damaged or hand-edited store) is taken at the clock's
// limit instead of overflowing it, and the store then writes back as it reads.
TEST(NotificationStore, DueTimesBeyondTheClockAreTakenAtItsLimits) {
    using std::chrono::milliseconds;
    const auto limit = std::chrono::duration_cast<milliseconds>(WallTime::duration::max());
    for (const auto& [due, expected] : std::vector<std::pair<std::string, milliseconds>>{
             {"1765706400000", milliseconds(1765706400000)},
             {"17657026400000", limit},
             {"9223372036854775807", limit},
             {"-9223372036854775807", -limit},
         }) {
        auto stored = decodeNotificationStore(storeWithDue(due));
        ASSERT_TRUE(stored && stored->size() == 1) << due;
        ASSERT_TRUE(stored->front().due) << due;
        EXPECT_EQ(std::chrono::duration_cast<milliseconds>(stored->front().due->time_since_epoch()),
                  expected)
            << due;
        const std::string written = encodeNotificationStore(*stored);
        auto reread = decodeNotificationStore(written);
        ASSERT_TRUE(reread && reread->size() == 1) << due;
        EXPECT_EQ(reread->front().due, stored->front().due) << due;
        EXPECT_EQ(encodeNotificationStore(*reread), written) << due;
    }
    EXPECT_FALSE(decodeNotificationStore("[]"));
    EXPECT_FALSE(decodeNotificationStore(R"({"pending":{}})"));
}

}  // namespace
}  // namespace brv::platform::gtk
