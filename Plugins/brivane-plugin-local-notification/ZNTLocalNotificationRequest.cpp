#include "ZNTLocalNotificationRequest.h"

#include <algorithm>

#include "BRVJSONSerializing.h"

namespace brv {

ZNTLocalNotificationRequest::ZNTLocalNotificationRequest(platform::NotificationRequest request)
    : request_(std::move(request)), options_(request_.content.userInfo) {}

bool ZNTLocalNotificationRequest::wasUpdated() const {
    return request_.content.userInfo.contains("updatedAt");
}

std::optional<std::string> ZNTLocalNotificationRequest::encodeToJSON() const {
    const boost::json::object info = options_.userInfo();
    if (info.empty()) return std::nullopt;
    auto text = brv_JSONString(info);
    if (!text) return std::nullopt;
    // Line feeds inside strings are escaped by JSON, so these are only the layout's.
    std::erase(*text, '\n');
    return text;
}

}  // namespace brv
