#pragma once
// What the local-notification plug-in reads back from a request the centre returns: the page's
// options and their JSON form for event scripts.
#include <optional>
#include <string>

#include "Platform/UserNotificationCenter.h"
#include "ZNTNotificationOptions.h"

namespace brv {

class ZNTLocalNotificationRequest {
public:
    explicit ZNTLocalNotificationRequest(platform::NotificationRequest request);

    const platform::NotificationRequest& request() const { return request_; }
    const ZNTNotificationOptions& options() const { return options_; }
    // The shell itself changed it ("update"): its options carry "updatedAt".
    bool wasUpdated() const;
    // The options without "updatedAt" as one line of JSON; none when that leaves them empty.
    std::optional<std::string> encodeToJSON() const;

private:
    platform::NotificationRequest request_;
    ZNTNotificationOptions options_;
};

}  // namespace brv
