#pragma once
// The user-notification centre: requests with triggers, categories, the delivered list, the
// user's authorisation and one delegate slot. One per process (Platform::userNotificationCenter()).
//
// Threads:
// - Every operation may be called from any thread and has taken effect when it returns, so a
//   query made afterwards sees it.
// - Completions run later on the centre's own completion thread, one at a time, in call order.
// - The blocking forms (pendingNotificationRequests() and its siblings) answer on the calling
//   thread without the completion thread, so they are safe anywhere, even inside a completion.
//   Only requestAuthorizationAndWait() may wait for the user, who may be asked on the main
//   thread: call it elsewhere (the memory backend answers at once, so tests may).
// - Delegate callbacks run on the main thread. The completion handed to a callback must be
//   called once, from any thread; later calls are ignored.
//
// The delegate slot holds a plain, non-owning pointer: one slot, the last setter wins. A delegate
// that may die before the centre calls resignDelegate(this) first (on the main thread, where the
// callbacks run, so no callback can be under way).
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <boost/json/object.hpp>

#include "DateComponents.h"
#include "Result.h"
#include "ThreadPool.h"

namespace brv::platform {

class LocationService;
class RegionMonitor;
class UserNotificationCenter;

// Bits of requestAuthorization().
struct AuthorizationOption {
    enum : unsigned { Badge = 1, Sound = 2, Alert = 4 };
};
using AuthorizationOptions = unsigned;

// Bits a delegate answers willPresentNotification() with; 0 shows nothing.
struct PresentationOption {
    enum : unsigned { Badge = 1, Sound = 2, Alert = 4 };
};
using PresentationOptions = unsigned;

struct NotificationActionOption {
    enum : unsigned { AuthenticationRequired = 1, Destructive = 2, Foreground = 4 };
};

struct NotificationCategoryOption {
    // The delegate hears of dismissals (with kNotificationDismissActionIdentifier).
    enum : unsigned { CustomDismissAction = 1 };
};

// Codes of the errors the centre reports.
struct UserNotificationErrorCode {
    enum : int { InvalidRequest = 1, InvalidAttachment = 2 };
};

// Action identifiers of responses that are not an action button: a tap on the notification
// itself, and a dismissal.
inline constexpr std::string_view kNotificationDefaultActionIdentifier =
    "brivane.notification.default";
inline constexpr std::string_view kNotificationDismissActionIdentifier =
    "brivane.notification.dismiss";

struct NotificationSound {
    bool isDefault = true;
    std::string name;  // a named sound: a file name found in the bundle (may be empty)

    static NotificationSound defaultSound() { return {}; }
    static NotificationSound named(std::string name) { return {false, std::move(name)}; }
    bool operator==(const NotificationSound&) const = default;
};

struct NotificationAttachment {
    std::string identifier;
    std::string url;  // a file URL; the file stays where it is

    // Refuses a URL that is not a file URL, or that names no regular file.
    static Result<NotificationAttachment> create(std::string identifier, std::string url);
    bool operator==(const NotificationAttachment&) const = default;
};

struct NotificationContent {
    std::string title;
    std::string subtitle;
    std::string body;
    std::optional<NotificationSound> sound;  // none: silent
    std::optional<int> badge;                // none: leaves the badge alone; 0 clears it
    std::vector<NotificationAttachment> attachments;
    std::string categoryIdentifier;
    boost::json::object userInfo;

    bool operator==(const NotificationContent&) const = default;
};

// Fires `seconds` after the request was added (and every `seconds` after that when repeating).
struct TimeIntervalTrigger {
    double seconds = 0;  // above 0; at least 60 when repeating
    bool repeats = false;
    bool operator==(const TimeIntervalTrigger&) const = default;
};

// Fires at the next date matching the components (and at every later one when repeating).
struct CalendarTrigger {
    DateComponents dateComponents;
    bool repeats = false;
    bool operator==(const CalendarTrigger&) const = default;
};

// Fires when the device enters or leaves a circle.
struct LocationTrigger {
    double latitude = 0;   // degrees
    double longitude = 0;  // degrees
    double radius = 0;     // metres
    std::string identifier;
    bool notifyOnEntry = false;
    bool notifyOnExit = false;
    bool repeats = false;
    bool operator==(const LocationTrigger&) const = default;
};

// The trigger of a remote (push) notification; only the system makes one.
struct PushTrigger {
    bool operator==(const PushTrigger&) const = default;
};

using NotificationTrigger =
    std::variant<TimeIntervalTrigger, CalendarTrigger, LocationTrigger, PushTrigger>;

bool triggerRepeats(const NotificationTrigger& trigger);

struct NotificationRequest {
    std::string identifier;
    NotificationContent content;
    NotificationTrigger trigger;
    bool operator==(const NotificationRequest&) const = default;
};

// A delivered notification. (Named apart from the named notifications of NotificationCenter.)
struct UserNotification {
    NotificationRequest request;
    WallTime date;
    bool operator==(const UserNotification&) const = default;
};

struct NotificationTextInput {
    std::string buttonTitle;
    std::string placeholder;
    bool operator==(const NotificationTextInput&) const = default;
};

struct NotificationAction {
    std::string identifier;
    std::string title;
    unsigned options = 0;                            // NotificationActionOption bits
    std::optional<NotificationTextInput> textInput;  // set: the action asks for a text reply
    bool operator==(const NotificationAction&) const = default;
};

struct NotificationCategory {
    std::string identifier;
    std::vector<NotificationAction> actions;
    std::vector<std::string> intentIdentifiers;
    unsigned options = 0;  // NotificationCategoryOption bits
    bool operator==(const NotificationCategory&) const = default;
};

enum class AuthorizationStatus : int {
    NotDetermined = 0,
    Denied = 1,
    Authorized = 2,
    Provisional = 3
};
enum class NotificationSetting : int { NotSupported = 0, Disabled = 1, Enabled = 2 };
enum class AlertStyle : int { None = 0, Banner = 1, Alert = 2 };

struct NotificationSettings {
    AuthorizationStatus authorizationStatus = AuthorizationStatus::NotDetermined;
    NotificationSetting soundSetting = NotificationSetting::Disabled;
    NotificationSetting badgeSetting = NotificationSetting::Disabled;
    NotificationSetting alertSetting = NotificationSetting::Disabled;
    NotificationSetting notificationCenterSetting = NotificationSetting::Disabled;
    NotificationSetting lockScreenSetting = NotificationSetting::Disabled;
    AlertStyle alertStyle = AlertStyle::None;
    bool operator==(const NotificationSettings&) const = default;

    // The settings of an application whose user decided as given (granted: the bits allowed).
    static NotificationSettings forAuthorization(AuthorizationStatus status,
                                                 AuthorizationOptions granted);
    // The presentation bits these settings allow.
    PresentationOptions allowedPresentation() const;
};

struct NotificationResponse {
    UserNotification notification;
    std::string actionIdentifier;         // an action's identifier, or one of the two constants
    std::optional<std::string> userText;  // set for the reply of a text-input action
    bool operator==(const NotificationResponse&) const = default;
};

class UserNotificationCenterDelegate {
public:
    using PresentationHandler = std::function<void(PresentationOptions)>;
    using ResponseHandler = std::function<void()>;

    virtual ~UserNotificationCenterDelegate() = default;
    // A notification fires while the application is active: answer what to show (0: nothing).
    // Not answering shows nothing.
    virtual void willPresentNotification(UserNotificationCenter& /*center*/,
                                         const UserNotification& /*notification*/,
                                         PresentationHandler completion) {
        completion(0);
    }
    // The user tapped, dismissed (only for categories with CustomDismissAction) or acted on a
    // notification. The completion must be called.
    virtual void didReceiveNotificationResponse(UserNotificationCenter& /*center*/,
                                                const NotificationResponse& /*response*/,
                                                ResponseHandler completion) {
        completion();
    }
};

class UserNotificationCenter {
public:
    // Whether the user granted the options, or why nobody could be asked.
    using AuthorizationAnswer = Result<bool>;
    using AuthorizationHandler = std::function<void(AuthorizationAnswer)>;
    using SettingsHandler = std::function<void(NotificationSettings)>;
    using CategoriesHandler = std::function<void(std::vector<NotificationCategory>)>;
    using RequestsHandler = std::function<void(std::vector<NotificationRequest>)>;
    using NotificationsHandler = std::function<void(std::vector<UserNotification>)>;
    using ErrorHandler = std::function<void(Result<void>)>;

    virtual ~UserNotificationCenter();
    UserNotificationCenter(const UserNotificationCenter&) = delete;
    UserNotificationCenter& operator=(const UserNotificationCenter&) = delete;

    // The one delegate slot; nullptr empties it.
    void setDelegate(UserNotificationCenterDelegate* delegate);
    UserNotificationCenterDelegate* delegate() const;
    // Empties the slot when it still holds this delegate.
    void resignDelegate(UserNotificationCenterDelegate* delegate);

    // Asks the user once; later requests answer with the decision taken.
    void requestAuthorization(AuthorizationOptions options, AuthorizationHandler completion);
    AuthorizationAnswer requestAuthorizationAndWait(AuthorizationOptions options);

    void getNotificationSettings(SettingsHandler completion);
    NotificationSettings notificationSettings();

    // Replaces the whole set. A later category with the identifier of an earlier one wins.
    void setNotificationCategories(std::vector<NotificationCategory> categories);
    void getNotificationCategories(CategoriesHandler completion);  // in identifier order
    std::vector<NotificationCategory> notificationCategories();
    // Adds one category in place of the one with its identifier, before it returns: a request
    // added next never fires without its category's actions.
    void addNotificationCategory(NotificationCategory category);

    // Schedules a request; one with an equal identifier replaces the earlier pending one. A
    // request that cannot fire (empty identifier, a time interval of 0 or less, a repeating one
    // below 60 seconds, a push trigger) is refused with InvalidRequest and nothing changes.
    void addNotificationRequest(NotificationRequest request, ErrorHandler completion);
    Result<void> addNotificationRequest(NotificationRequest request);

    // In the order they were added (a replacement keeps its place).
    void getPendingNotificationRequests(RequestsHandler completion);
    std::vector<NotificationRequest> pendingNotificationRequests();
    // In the order they were delivered; a notification delivered again moves to the end.
    void getDeliveredNotifications(NotificationsHandler completion);
    std::vector<UserNotification> deliveredNotifications();

    void removePendingNotificationRequestsWithIdentifiers(const std::vector<std::string>& ids);
    void removeDeliveredNotificationsWithIdentifiers(const std::vector<std::string>& ids);
    void removeAllPendingNotificationRequests();
    void removeAllDeliveredNotifications();

    // Waits until every completion queued so far has run (tests, shutdown). Never call it on
    // the completion thread.
    void drainCompletions();

protected:
    UserNotificationCenter();

    // Backend hooks: thread-safe, called on the caller's thread; the change is made before they
    // return. requestAuthorizationImpl may answer later, from any thread, while the centre lives.
    virtual void requestAuthorizationImpl(AuthorizationOptions options,
                                          std::function<void(AuthorizationAnswer)> answer) = 0;
    virtual NotificationSettings notificationSettingsImpl() = 0;
    // Only valid requests reach it.
    virtual Result<void> addNotificationRequestImpl(NotificationRequest request) = 0;
    virtual std::vector<NotificationRequest> pendingNotificationRequestsImpl() = 0;
    virtual std::vector<UserNotification> deliveredNotificationsImpl() = 0;
    // ids: none for all.
    virtual void removePendingImpl(const std::optional<std::vector<std::string>>& ids) = 0;
    virtual void removeDeliveredImpl(const std::optional<std::vector<std::string>>& ids) = 0;

    // For backends, on the main thread: hand a notification that fired while the application
    // is active, or a user's response, to the delegate. The completion is made call-once.
    // Return false (and drop the completion) when the slot is empty.
    bool presentToDelegate(const UserNotification& notification,
                           UserNotificationCenterDelegate::PresentationHandler completion);
    bool respondToDelegate(const NotificationResponse& response,
                           UserNotificationCenterDelegate::ResponseHandler completion);

    // The stored category with this identifier, if any; thread-safe.
    std::optional<NotificationCategory> categoryWithIdentifier(std::string_view identifier);

    // Location triggers, for backends that fire them: call monitorLocationTriggers() once (on the
    // main thread), then locationTriggersChanged() (any thread) whenever a pending request with a
    // location trigger is added, replaced, removed or fired. The device's location is watched
    // while such requests are pending; when it crosses a region's edge the way a request asked,
    // fireLocationRequests() gets its identifier (main thread).
    void monitorLocationTriggers(LocationService& location);
    void locationTriggersChanged();
    // The pending requests' location triggers, by identifier; thread-safe.
    std::vector<std::pair<std::string, LocationTrigger>> pendingLocationTriggers();
    virtual void fireLocationRequests(const std::vector<std::string>& /*identifiers*/) {}
    // The location service cannot tell where the device is (main thread); it is asked again when
    // a new location request comes.
    virtual void locationTriggersFailed(const Error& /*error*/) {}

private:
    void complete(std::function<void()> job);
    void syncLocationTriggers();

    // Categories are the same on every backend: kept here, unique identifiers, sorted.
    std::mutex categoriesMutex_;
    std::vector<NotificationCategory> categories_;

    std::atomic<UserNotificationCenterDelegate*> delegate_{nullptr};
    // Location triggers (main thread, but for the flag); alive_ lets queued jobs see the centre
    // has gone.
    std::unique_ptr<RegionMonitor> regions_;
    std::shared_ptr<UserNotificationCenter*> alive_;
    std::atomic<bool> regionSyncQueued_{false};
    ThreadPool completions_{1};  // one thread: completions run in call order
};

}  // namespace brv::platform
