#pragma once
// The desktop centre until notifications are delivered on this desktop: requests and categories
// are kept so that queries answer consistently, authorisation is refused, and nothing is shown.
#include <mutex>

#include "../UserNotificationCenter.h"

namespace brv::platform::gtk {

class UnavailableUserNotificationCenter : public UserNotificationCenter {
protected:
    void requestAuthorizationImpl(AuthorizationOptions options,
                                  std::function<void(AuthorizationAnswer)> answer) override;
    NotificationSettings notificationSettingsImpl() override;
    std::optional<Error> addNotificationRequestImpl(NotificationRequest request) override;
    std::vector<NotificationRequest> pendingNotificationRequestsImpl() override;
    std::vector<UserNotification> deliveredNotificationsImpl() override;
    void removePendingImpl(const std::optional<std::vector<std::string>>& ids) override;
    void removeDeliveredImpl(const std::optional<std::vector<std::string>>& ids) override;

private:
    std::mutex mutex_;
    std::vector<NotificationRequest> pending_;
};

}  // namespace brv::platform::gtk
