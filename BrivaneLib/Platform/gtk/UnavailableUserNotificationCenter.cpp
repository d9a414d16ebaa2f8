/*
 * Keeps pending requests in a mutex-guarded vector, replacing by identifier on add. It answers
 * every other query as if nothing was ever authorised or delivered.
 */
#include "UnavailableUserNotificationCenter.h"

#include <algorithm>

namespace brv::platform::gtk {

void UnavailableUserNotificationCenter::requestAuthorizationImpl(
    AuthorizationOptions, std::function<void(AuthorizationAnswer)> answer) {
    // The answer is called synchronously, before this returns, with authorisation not granted and
    // error code 1.
    answer({false, Error{1, "notifications are not available on this desktop"}});
}

NotificationSettings UnavailableUserNotificationCenter::notificationSettingsImpl() {
    return NotificationSettings::forAuthorization(AuthorizationStatus::Denied, 0);
}

std::optional<Error> UnavailableUserNotificationCenter::addNotificationRequestImpl(
    NotificationRequest request) {
    std::lock_guard lock(mutex_);
    // An existing request with the same identifier is removed first, so the new one goes to the
    // end. For example, adding A, B, then A again leaves B, A.
    std::erase_if(pending_, [&](const auto& r) { return r.identifier == request.identifier; });
    pending_.push_back(std::move(request));
    return std::nullopt;
}

std::vector<NotificationRequest>
UnavailableUserNotificationCenter::pendingNotificationRequestsImpl() {
    std::lock_guard lock(mutex_);
    // Returns a copy taken under the lock, so callers never see later changes.
    return pending_;
}

std::vector<UserNotification> UnavailableUserNotificationCenter::deliveredNotificationsImpl() {
    return {};
}

void UnavailableUserNotificationCenter::removePendingImpl(
    const std::optional<std::vector<std::string>>& ids) {
    std::lock_guard lock(mutex_);
    // No list means remove all; an empty list removes nothing.
    if (!ids) {
        pending_.clear();
        return;
    }
    std::erase_if(pending_, [&](const auto& r) {
        return std::find(ids->begin(), ids->end(), r.identifier) != ids->end();
    });
}

void UnavailableUserNotificationCenter::removeDeliveredImpl(
    const std::optional<std::vector<std::string>>&) {}

}  // namespace brv::platform::gtk
