#pragma once
// Notification requests as JSON, for the desktop centre's store of pending requests.
#include <boost/json/value.hpp>

#include <optional>

#include "../UserNotificationCenter.h"

namespace brv::platform::gtk {

boost::json::value encodeNotificationRequest(const NotificationRequest& request);
// None when the value is not a request this coding wrote.
std::optional<NotificationRequest> decodeNotificationRequest(const boost::json::value& value);

}  // namespace brv::platform::gtk
