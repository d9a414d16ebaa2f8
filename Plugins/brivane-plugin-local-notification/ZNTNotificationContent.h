#pragma once
// The content of one local notification, made from the page's options object. The options object
// travels as the content's user information, so every request the centre returns can be read back
// as the page's options.
#include <boost/json/object.hpp>

#include <optional>

#include "Platform/UserNotificationCenter.h"
#include "ZNTNotificationOptions.h"

namespace brv {

class ZNTNotificationContent : public platform::NotificationContent {
public:
    explicit ZNTNotificationContent(boost::json::object options);
    static ZNTNotificationContent initWithOptions(boost::json::object options) {
        return ZNTNotificationContent(std::move(options));
    }

    const ZNTNotificationOptions& options() const { return options_; }
    // The request: the options' identifier, this content and the options' trigger.
    platform::NotificationRequest request() const;
    // The category of the options' actions; none when there are none.
    std::optional<platform::NotificationCategory> category() const;

private:
    void init();

    ZNTNotificationOptions options_;
};

}  // namespace brv
