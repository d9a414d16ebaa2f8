#pragma once
// Notification requests as JSON, for the desktop centre's store of pending requests.
#include <boost/json/value.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "../UserNotificationCenter.h"

namespace brv::platform::gtk {

boost::json::value encodeNotificationRequest(const NotificationRequest& request);
// None when the value is not a request this coding wrote.
std::optional<NotificationRequest> decodeNotificationRequest(const boost::json::value& value);

// The store file of pending requests (Library/Notifications/pending.json): each request with the
// time it is due, none when it never fires by time.
struct StoredNotificationRequest {
    NotificationRequest request;
    std::optional<WallTime> due;
};
std::string encodeNotificationStore(const std::vector<StoredNotificationRequest>& pending);
// What a store's text holds: its requests in their order, and how many entries were damaged
// (not a request this coding wrote, an interval or due time the clock cannot hold, a repeat
// under a minute) and skipped.
struct DecodedNotificationStore {
    std::vector<StoredNotificationRequest> pending;
    std::size_t damaged = 0;
};
// None when the text is no store.
std::optional<DecodedNotificationStore> decodeNotificationStore(std::string_view text);

}  // namespace brv::platform::gtk
