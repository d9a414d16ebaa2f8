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

// A due time beyond the clock's range (a damaged or hand-edited store) would overflow the clock's
// arithmetic: that entry is skipped as damaged, the others are kept, and the store then writes
// back as it reads.
TEST(NotificationStore, DueTimesBeyondTheClockAreDamagedEntries) {
    using std::chrono::milliseconds;
    for (const auto& [due, kept] : std::vector<std::pair<std::string, bool>>{
             {"1765706400000", true},
             {"-1765706400000", true},
             {"4102444800000", true},
             {"17657026400000", false},
             {"9223372036854775807", false},
             {"-9223372036854775807", false},
             {"1.5", false},
             {"\"soon\"", false},
         }) {
        auto stored = decodeNotificationStore(storeWithDue(due));
        ASSERT_TRUE(stored) << due;
        EXPECT_EQ(stored->pending.size(), kept ? 1u : 0u) << due;
        EXPECT_EQ(stored->damaged, kept ? 0u : 1u) << due;
        if (!kept) continue;
        ASSERT_TRUE(stored->pending.front().due) << due;
        EXPECT_EQ(std::chrono::duration_cast<milliseconds>(
                      stored->pending.front().due->time_since_epoch()),
                  milliseconds(std::stoll(due)))
            << due;
        const std::string written = encodeNotificationStore(stored->pending);
        auto reread = decodeNotificationStore(written);
        ASSERT_TRUE(reread && reread->pending.size() == 1) << due;
        EXPECT_EQ(reread->pending.front().due, stored->pending.front().due) << due;
        EXPECT_EQ(encodeNotificationStore(reread->pending), written) << due;
    }
    EXPECT_FALSE(decodeNotificationStore("[]"));
    EXPECT_FALSE(decodeNotificationStore(R"({"pending":{}})"));
    // An entry that is no request is damage too, and does not stop the rest.
    auto mixed = decodeNotificationStore(R"({"pending":[{"due":5},42,{"request":"x"}]})");
    ASSERT_TRUE(mixed);
    EXPECT_EQ(mixed->damaged, 3u);
}

}  // namespace
}  // namespace brv::platform::gtk
