/*
 * Answers the plug-in's queries by reading the platform centre's pending and delivered lists
 * afresh on each call and wrapping each entry as a ZNTLocalNotificationRequest, whose options are
 * the page's own. Every lookup by id compares the options' numeric id, not the centre's identifier
 * string. Each filter calls the centre again, so two calls in a row may see different lists.
 * Removals go back to the centre by the request's identifier: clearing touches delivered
 * notifications only, while cancelling touches both lists.
 */
#include "ZNTLocalNotificationCenter.h"

#include <algorithm>
#include <cmath>

#include "BRVNumbers.h"

namespace brv {
namespace json = boost::json;
using platform::NotificationCategory;

platform::NotificationCategory ZNTLocalNotificationCenter::generalCategory() {
    return {"GENERAL", {}, {}, platform::NotificationCategoryOption::CustomDismissAction};
}

void ZNTLocalNotificationCenter::registerGeneralNotificationCategory() {
    center_.setNotificationCategories({generalCategory()});
}

void ZNTLocalNotificationCenter::addNotificationCategory(
    const std::optional<NotificationCategory>& category) {
    // Made before the caller goes on to add its request: a request that fires at once (or a
    // response to it) finds the actions it offers.
    if (category) center_.addNotificationCategory(*category);
}

// Pending entries come first and delivered ones after them, so a later search meets a
// still-scheduled request before a shown one; an id found in both lists appears twice.
std::vector<ZNTLocalNotificationRequest> ZNTLocalNotificationCenter::getNotifications() {
    auto all = getPendingNotifications();
    auto delivered = getDeliveredNotifications();
    all.insert(all.end(), std::make_move_iterator(delivered.begin()),
               std::make_move_iterator(delivered.end()));
    return all;
}

std::vector<ZNTLocalNotificationRequest> ZNTLocalNotificationCenter::getDeliveredNotifications() {
    std::vector<ZNTLocalNotificationRequest> out;
    // Each delivered notification is reduced to the request it was made from; anything else it
    // carries is dropped.
    for (auto& notification : center_.deliveredNotifications()) {
        out.emplace_back(std::move(notification.request));
    }
    return out;
}

std::vector<ZNTLocalNotificationRequest> ZNTLocalNotificationCenter::getPendingNotifications() {
    std::vector<ZNTLocalNotificationRequest> out;
    for (auto& request : center_.pendingNotificationRequests())
        out.emplace_back(std::move(request));
    return out;
}

std::vector<ZNTLocalNotificationRequest> ZNTLocalNotificationCenter::getNotificationsByType(
    NotificationType type) {
    // All, Unknown and any other value fall to the default branch, so Unknown lists everything.
    switch (type) {
        case NotificationType::Triggered:
            return getDeliveredNotifications();
        case NotificationType::Scheduled:
            return getPendingNotifications();
        default:
            return getNotifications();
    }
}

std::vector<std::int64_t> ZNTLocalNotificationCenter::getNotificationIds() {
    return getNotificationIdsByType(NotificationType::All);
}

std::vector<std::int64_t> ZNTLocalNotificationCenter::getNotificationIdsByType(
    NotificationType type) {
    std::vector<std::int64_t> ids;
    // Duplicates are kept: with All, an id that is both pending and delivered is listed twice.
    for (const auto& request : getNotificationsByType(type)) ids.push_back(request.options().id());
    return ids;
}

std::optional<std::int64_t> ZNTLocalNotificationCenter::idFromValue(const json::value& id) {
    return brv_exactInteger<std::int64_t>(id);
}

std::optional<ZNTLocalNotificationRequest> ZNTLocalNotificationCenter::getNotificationWithId(
    const json::value& id) {
    const auto wanted = idFromValue(id);
    // Without an integral id nothing is searched and none is returned.
    if (!wanted) return std::nullopt;
    for (auto& request : getNotifications()) {
        // The first match wins, so a pending request hides a delivered one with the same id.
        if (request.options().id() == *wanted) return std::move(request);
    }
    return std::nullopt;
}

NotificationType ZNTLocalNotificationCenter::getTypeOfNotificationWithId(const json::value& id) {
    const auto wanted = idFromValue(id);
    if (!wanted) return NotificationType::Unknown;
    // Each call asks the centre again, so the two checks may see different states.
    auto has = [&](NotificationType type) {
        const auto ids = getNotificationIdsByType(type);
        return std::find(ids.begin(), ids.end(), *wanted) != ids.end();
    };
    // Delivered is checked first, so an id in both lists reports Triggered.
    if (has(NotificationType::Triggered)) return NotificationType::Triggered;
    if (has(NotificationType::Scheduled)) return NotificationType::Scheduled;
    return NotificationType::Unknown;
}

json::array ZNTLocalNotificationCenter::getNotificationOptions() {
    return getNotificationOptionsByType(NotificationType::All);
}

json::array ZNTLocalNotificationCenter::getNotificationOptionsByType(NotificationType type) {
    json::array out;
    for (const auto& request : getNotificationsByType(type)) {
        out.push_back(request.options().userInfo());
    }
    return out;
}

json::array ZNTLocalNotificationCenter::getNotificationOptionsById(
    const std::vector<json::value>& ids) {
    std::vector<std::int64_t> wanted;
    for (const auto& id : ids) {
        // Ids that are not integral are dropped silently rather than failing the whole query.
        if (auto n = idFromValue(id)) wanted.push_back(*n);
    }
    json::array out;
    for (const auto& request : getNotifications()) {
        // Each stored request is tested once against all wanted ids, so repeating an id in the
        // list does not repeat its options.
        if (std::find(wanted.begin(), wanted.end(), request.options().id()) != wanted.end()) {
            out.push_back(request.options().userInfo());
        }
    }
    return out;
}

void ZNTLocalNotificationCenter::clearAllNotifications() {
    center_.removeAllDeliveredNotifications();
}

void ZNTLocalNotificationCenter::clearNotification(const ZNTLocalNotificationRequest& request) {
    // Only the shown copy goes; a pending request with this identifier stays scheduled.
    center_.removeDeliveredNotificationsWithIdentifiers({request.request().identifier});
}

void ZNTLocalNotificationCenter::cancelAllNotifications() {
    center_.removeAllPendingNotificationRequests();
    center_.removeAllDeliveredNotifications();
}

void ZNTLocalNotificationCenter::cancelNotification(const ZNTLocalNotificationRequest& request) {
    // Both lists are cleared by the one identifier, the options' id in decimal.
    center_.removeDeliveredNotificationsWithIdentifiers({request.request().identifier});
    center_.removePendingNotificationRequestsWithIdentifiers({request.request().identifier});
}

}  // namespace brv
