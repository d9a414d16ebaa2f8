#pragma once
// The user-notification centre: requests with triggers, categories, the delivered list and one
// delegate slot.
namespace brv::platform {

class UserNotificationCenter {
public:
    virtual ~UserNotificationCenter() = default;
};

}  // namespace brv::platform
