/*
 * Builds a platform notification content from the page's options object. The typed fields are
 * filled from ZNTNotificationOptions, the untouched object becomes the user information, and the
 * same options give the request's identifier and trigger and, when actions exist, the category the
 * content names.
 */
#include "ZNTNotificationContent.h"

namespace brv {

ZNTNotificationContent::ZNTNotificationContent(boost::json::object options) : options_(options) {
    userInfo = std::move(options);
    init();
}

void ZNTNotificationContent::init() {
    title = options_.title().value_or("");
    subtitle = options_.subtitle();
    body = options_.text().value_or("");
    sound = options_.sound();
    badge = options_.badge();
    attachments = options_.attachments();
    categoryIdentifier = options_.categoryId();
}

platform::NotificationRequest ZNTNotificationContent::request() const {
    return {options_.identifier(), *this, options_.trigger()};
}

std::optional<platform::NotificationCategory> ZNTNotificationContent::category() const {
    auto actions = options_.actions();
    if (actions.empty()) return std::nullopt;
    return platform::NotificationCategory{
        categoryIdentifier,
        std::move(actions),
        {},
        platform::NotificationCategoryOption::CustomDismissAction};
}

}  // namespace brv
