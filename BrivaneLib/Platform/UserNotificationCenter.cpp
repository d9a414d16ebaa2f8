/*
 * Implements the part of the centre shared by every backend: requests are validated before the
 * protected Impl hooks see them, categories are kept here under categoriesMutex_, and every
 * asynchronous answer passes through a one-thread pool so completions run in call order. Delegate
 * completions are wrapped to act at most once. Location triggers go from the pending requests to a
 * RegionMonitor through the main queue, with regionSyncQueued_ folding bursts into one sync and
 * alive_ letting a queued sync see the centre has gone.
 */
#include "UserNotificationCenter.h"

#include <glib.h>

#include <filesystem>
#include <future>
#include <map>
#include <memory>

#include "GLibPtr.h"
#include "LocationService.h"
#include "MainQueue.h"
#include "RegionMonitor.h"

namespace brv::platform {
namespace {

// Unique identifiers (a later category wins), in identifier order.
std::vector<NotificationCategory> normalizedCategories(
    std::vector<NotificationCategory> categories) {
    // A map keyed by identifier both drops duplicates and sorts: for b, a, a (the second a newer)
    // the result is the newer a, then b, because insert_or_assign overwrites.
    std::map<std::string, NotificationCategory> byIdentifier;
    for (auto& category : categories) {
        // The key is copied out first because the category itself is moved into the map in the
        // same call, and argument order is not fixed.
        std::string identifier = category.identifier;
        byIdentifier.insert_or_assign(std::move(identifier), std::move(category));
    }
    std::vector<NotificationCategory> out;
    out.reserve(byIdentifier.size());
    for (auto& entry : byIdentifier) out.push_back(std::move(entry.second));
    return out;
}

Result<void> validate(const NotificationRequest& request) {
    auto invalid = [](std::string message) {
        return Error{UserNotificationErrorCode::InvalidRequest, std::move(message)};
    };
    if (request.identifier.empty()) return invalid("notification identifier is empty");
    if (const auto* interval = std::get_if<TimeIntervalTrigger>(&request.trigger)) {
        // Written as !(seconds > 0) so that NaN, which fails every comparison, is refused along
        // with 0 and negatives.
        if (!(interval->seconds > 0)) return invalid("time interval must be greater than 0");
        // For example 30 seconds is accepted once but refused when repeating; 60 repeating passes.
        // Calendar and location triggers are not checked.
        if (interval->repeats && interval->seconds < 60) {
            return invalid("time interval must be at least 60 if repeating");
        }
    }
    if (std::holds_alternative<PushTrigger>(request.trigger)) {
        return invalid("push notifications are made by the system");
    }
    return {};
}

}  // namespace

bool triggerRepeats(const NotificationTrigger& trigger) {
    return std::visit(
        [](const auto& t) {
            // Chosen per alternative at compile time: PushTrigger has no repeats member and counts
            // as not repeating.
            if constexpr (requires { t.repeats; }) {
                return t.repeats;
            } else {
                return false;
            }
        },
        trigger);
}

Result<NotificationAttachment> NotificationAttachment::create(std::string identifier,
                                                              std::string url) {
    GCharPtr path(g_filename_from_uri(url.c_str(), nullptr, nullptr));
    if (!path) {
        return Error{UserNotificationErrorCode::InvalidAttachment,
                     "attachment URL is not a file URL: " + url};
    }
    std::error_code ec;
    // The error_code overload does not throw; a path that cannot be examined counts as not found.
    if (!std::filesystem::is_regular_file(path.get(), ec)) {
        return Error{UserNotificationErrorCode::InvalidAttachment,
                     std::string("attachment file not found: ") + path.get()};
    }
    return NotificationAttachment{std::move(identifier), std::move(url)};
}

NotificationSettings NotificationSettings::forAuthorization(AuthorizationStatus status,
                                                            AuthorizationOptions granted) {
    NotificationSettings s;
    s.authorizationStatus = status;
    // NotDetermined and Denied keep the defaults: every setting Disabled and no alert style.
    if (status != AuthorizationStatus::Authorized && status != AuthorizationStatus::Provisional) {
        return s;
    }
    // For example granted = Badge|Alert (5) gives badge and alert Enabled, sound Disabled and a
    // Banner style.
    auto setting = [granted](unsigned bit) {
        return (granted & bit) ? NotificationSetting::Enabled : NotificationSetting::Disabled;
    };
    s.soundSetting = setting(AuthorizationOption::Sound);
    s.badgeSetting = setting(AuthorizationOption::Badge);
    s.alertSetting = setting(AuthorizationOption::Alert);
    s.notificationCenterSetting = NotificationSetting::Enabled;
    s.lockScreenSetting = NotificationSetting::Enabled;
    s.alertStyle = (granted & AuthorizationOption::Alert) ? AlertStyle::Banner : AlertStyle::None;
    return s;
}

PresentationOptions NotificationSettings::allowedPresentation() const {
    // Without authorisation nothing may be shown, whatever the settings say; otherwise each
    // Enabled setting adds its bit, so badge and alert Enabled give 5.
    if (authorizationStatus != AuthorizationStatus::Authorized &&
        authorizationStatus != AuthorizationStatus::Provisional) {
        return 0;
    }
    PresentationOptions allowed = 0;
    if (badgeSetting == NotificationSetting::Enabled) allowed |= PresentationOption::Badge;
    if (soundSetting == NotificationSetting::Enabled) allowed |= PresentationOption::Sound;
    if (alertSetting == NotificationSetting::Enabled) allowed |= PresentationOption::Alert;
    return allowed;
}

// alive_ holds only this pointer; jobs queued on the main queue keep a weak_ptr to it, which
// expires when the centre is destroyed.
UserNotificationCenter::UserNotificationCenter()
    : alive_(std::make_shared<UserNotificationCenter*>(this)) {}
UserNotificationCenter::~UserNotificationCenter() = default;

void UserNotificationCenter::monitorLocationTriggers(LocationService& location) {
    regions_ = std::make_unique<RegionMonitor>(
        location, [this](const std::vector<std::string>& ids) { fireLocationRequests(ids); },
        [this](const Error& error) { locationTriggersFailed(error); });
    // Queues a first sync so that requests already pending reach the new monitor.
    locationTriggersChanged();
}

void UserNotificationCenter::locationTriggersChanged() {
    // One sync for a burst of changes, on the main thread where the monitor lives.
    if (regionSyncQueued_.exchange(true)) return;
    MainQueue::async([weak = std::weak_ptr<UserNotificationCenter*>(alive_)] {
        // If the centre was destroyed before the job ran, lock() fails and nothing is touched.
        if (auto self = weak.lock()) (*self)->syncLocationTriggers();
    });
}

std::vector<std::pair<std::string, LocationTrigger>>
UserNotificationCenter::pendingLocationTriggers() {
    std::vector<std::pair<std::string, LocationTrigger>> triggers;
    // Keeps the backend's pending order; each request is an element of the returned temporary
    // vector, so its identifier can be moved out.
    for (auto& request : pendingNotificationRequestsImpl()) {
        if (const auto* region = std::get_if<LocationTrigger>(&request.trigger)) {
            triggers.emplace_back(std::move(request.identifier), *region);
        }
    }
    return triggers;
}

void UserNotificationCenter::syncLocationTriggers() {
    // Cleared before the pending list is read, so a change made during the read queues another
    // sync instead of being lost. Before monitorLocationTriggers() there is no monitor and nothing
    // happens.
    regionSyncQueued_ = false;
    if (regions_) regions_->setRegions(pendingLocationTriggers());
}

void UserNotificationCenter::setDelegate(UserNotificationCenterDelegate* delegate) {
    delegate_.store(delegate);
}

UserNotificationCenterDelegate* UserNotificationCenter::delegate() const {
    return delegate_.load();
}

void UserNotificationCenter::resignDelegate(UserNotificationCenterDelegate* delegate) {
    // Clears the slot only if it still holds this pointer; a delegate set by someone else
    // meanwhile stays.
    delegate_.compare_exchange_strong(delegate, nullptr);
}

void UserNotificationCenter::requestAuthorization(AuthorizationOptions options,
                                                  AuthorizationHandler completion) {
    requestAuthorizationImpl(
        options, [this, completion = std::move(completion)](AuthorizationAnswer answer) {
            if (!completion) return;
            complete([completion, answer] { completion(answer); });
        });
}

UserNotificationCenter::AuthorizationAnswer UserNotificationCenter::requestAuthorizationAndWait(
    AuthorizationOptions options) {
    // The promise is shared with the callback, which may run later on another thread; answered
    // keeps a second answer from calling set_value again, which would throw.
    auto promise = std::make_shared<std::promise<AuthorizationAnswer>>();
    auto answered = std::make_shared<std::atomic<bool>>(false);
    auto future = promise->get_future();
    requestAuthorizationImpl(options, [promise, answered](AuthorizationAnswer answer) {
        if (!answered->exchange(true)) promise->set_value(std::move(answer));
    });
    return future.get();
}

void UserNotificationCenter::getNotificationSettings(SettingsHandler completion) {
    // The settings are read now, on the caller's thread, as the lambda is built, so the completion
    // sees that snapshot even if they change first; the other get methods work the same way.
    complete([completion = std::move(completion), settings = notificationSettingsImpl()] {
        if (completion) completion(settings);
    });
}

NotificationSettings UserNotificationCenter::notificationSettings() {
    return notificationSettingsImpl();
}

void UserNotificationCenter::setNotificationCategories(
    std::vector<NotificationCategory> categories) {
    auto unique = normalizedCategories(std::move(categories));
    std::lock_guard lock(categoriesMutex_);
    categories_ = std::move(unique);
}

void UserNotificationCenter::getNotificationCategories(CategoriesHandler completion) {
    complete([completion = std::move(completion), categories = notificationCategories()] {
        if (completion) completion(categories);
    });
}

std::vector<NotificationCategory> UserNotificationCenter::notificationCategories() {
    std::lock_guard lock(categoriesMutex_);
    return categories_;
}

void UserNotificationCenter::addNotificationCategory(NotificationCategory category) {
    std::lock_guard lock(categoriesMutex_);
    // Copy, append and normalise happen under one lock so concurrent adds cannot drop each other;
    // appended last, the new category replaces any with its identifier.
    std::vector<NotificationCategory> categories = categories_;
    categories.push_back(std::move(category));
    categories_ = normalizedCategories(std::move(categories));
}

std::optional<NotificationCategory> UserNotificationCenter::categoryWithIdentifier(
    std::string_view identifier) {
    std::lock_guard lock(categoriesMutex_);
    // categories_ holds unique identifiers, so the first match is the only one; it is returned by
    // copy, so no reference into the guarded vector escapes.
    for (const auto& category : categories_) {
        if (category.identifier == identifier) return category;
    }
    return std::nullopt;
}

void UserNotificationCenter::addNotificationRequest(NotificationRequest request,
                                                    ErrorHandler completion) {
    // The request is validated and stored on the caller's thread; only the delivery of the result
    // is deferred.
    auto added = addNotificationRequest(std::move(request));
    complete([completion = std::move(completion), added] {
        if (completion) completion(added);
    });
}

Result<void> UserNotificationCenter::addNotificationRequest(NotificationRequest request) {
    if (auto valid = validate(request); !valid) return valid;
    return addNotificationRequestImpl(std::move(request));
}

void UserNotificationCenter::getPendingNotificationRequests(RequestsHandler completion) {
    complete([completion = std::move(completion), requests = pendingNotificationRequestsImpl()] {
        if (completion) completion(requests);
    });
}

std::vector<NotificationRequest> UserNotificationCenter::pendingNotificationRequests() {
    return pendingNotificationRequestsImpl();
}

void UserNotificationCenter::getDeliveredNotifications(NotificationsHandler completion) {
    complete([completion = std::move(completion), delivered = deliveredNotificationsImpl()] {
        if (completion) completion(delivered);
    });
}

std::vector<UserNotification> UserNotificationCenter::deliveredNotifications() {
    return deliveredNotificationsImpl();
}

void UserNotificationCenter::removePendingNotificationRequestsWithIdentifiers(
    const std::vector<std::string>& ids) {
    removePendingImpl(ids);
}

void UserNotificationCenter::removeDeliveredNotificationsWithIdentifiers(
    const std::vector<std::string>& ids) {
    removeDeliveredImpl(ids);
}

void UserNotificationCenter::removeAllPendingNotificationRequests() {
    removePendingImpl(std::nullopt);
}

void UserNotificationCenter::removeAllDeliveredNotifications() {
    removeDeliveredImpl(std::nullopt);
}

void UserNotificationCenter::drainCompletions() {
    completions_.drain();
}

bool UserNotificationCenter::presentToDelegate(
    const UserNotification& notification,
    UserNotificationCenterDelegate::PresentationHandler completion) {
    assertMainThread("UserNotificationCenter::presentToDelegate");
    // The slot is read once, so this delegate gets this notification even if the slot changes
    // during the call.
    auto* delegate = delegate_.load();
    if (!delegate) return false;
    // Every copy of the wrapped completion shares this flag, so only the first call, from any
    // thread, reaches the backend's completion.
    auto called = std::make_shared<std::atomic<bool>>(false);
    delegate->willPresentNotification(
        *this, notification,
        [called, completion = std::move(completion)](PresentationOptions options) {
            if (!called->exchange(true) && completion) completion(options);
        });
    return true;
}

bool UserNotificationCenter::respondToDelegate(
    const NotificationResponse& response,
    UserNotificationCenterDelegate::ResponseHandler completion) {
    assertMainThread("UserNotificationCenter::respondToDelegate");
    auto* delegate = delegate_.load();
    if (!delegate) return false;
    auto called = std::make_shared<std::atomic<bool>>(false);
    delegate->didReceiveNotificationResponse(*this, response,
                                             [called, completion = std::move(completion)] {
                                                 if (!called->exchange(true) && completion)
                                                     completion();
                                             });
    return true;
}

void UserNotificationCenter::complete(std::function<void()> job) {
    // completions_ has a single thread, so jobs run one at a time in the order submitted.
    completions_.submit(std::move(job));
}

}  // namespace brv::platform
