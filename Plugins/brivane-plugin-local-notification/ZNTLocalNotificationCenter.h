#pragma once
// The queries and removals the local-notification plug-in makes of the centre. The queries answer
// on the calling thread (the centre's blocking forms), so no query waits for a thread the centre
// itself needs, however many run at once.
#include <boost/json/array.hpp>
#include <boost/json/value.hpp>

#include <cstdint>
#include <optional>
#include <vector>

#include "Platform/UserNotificationCenter.h"
#include "ZNTLocalNotificationRequest.h"

namespace brv {

enum class NotificationType : int { All = 0, Scheduled = 1, Triggered = 2, Unknown = 3 };

class ZNTLocalNotificationCenter {
public:
    explicit ZNTLocalNotificationCenter(platform::UserNotificationCenter& center)
        : center_(center) {}

    // The category of notifications without an action group: no actions, dismissals reported.
    static platform::NotificationCategory generalCategory();
    void registerGeneralNotificationCategory();
    // Replaces the category with the same identifier; none does nothing.
    void addNotificationCategory(const std::optional<platform::NotificationCategory>& category);

    std::vector<ZNTLocalNotificationRequest> getNotifications();
    std::vector<ZNTLocalNotificationRequest> getDeliveredNotifications();
    std::vector<ZNTLocalNotificationRequest> getPendingNotifications();
    std::vector<ZNTLocalNotificationRequest> getNotificationsByType(NotificationType type);
    std::vector<std::int64_t> getNotificationIds();
    std::vector<std::int64_t> getNotificationIdsByType(NotificationType type);
    // Ids from the page are matched only when they are integral numbers.
    std::optional<ZNTLocalNotificationRequest> getNotificationWithId(const boost::json::value& id);
    NotificationType getTypeOfNotificationWithId(const boost::json::value& id);
    boost::json::array getNotificationOptions();
    boost::json::array getNotificationOptionsByType(NotificationType type);
    // In the centre's order, not the list's.
    boost::json::array getNotificationOptionsById(const std::vector<boost::json::value>& ids);

    void clearAllNotifications();
    void clearNotification(const ZNTLocalNotificationRequest& request);
    void cancelAllNotifications();
    void cancelNotification(const ZNTLocalNotificationRequest& request);

    // The page's id as a number, when it is an integral one.
    static std::optional<std::int64_t> idFromValue(const boost::json::value& id);

private:
    platform::UserNotificationCenter& center_;
};

}  // namespace brv
