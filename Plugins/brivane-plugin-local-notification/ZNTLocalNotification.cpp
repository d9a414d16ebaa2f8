/*
 * Local-notification plug-in: page commands reach their member functions by name through the
 * actions() table. Most of them run on the command delegate's background runner through
 * inBackground and work on a ZNTLocalNotificationCenter wrapped around the platform's notification
 * centre. They reply with send or execCallback. pluginInitialize also makes the plug-in the
 * centre's delegate, which turns presentations and user responses into page events. Every event is
 * a JavaScript call to kFireEvent built in fireEvent. Under mutex_, these calls are queued until
 * the page calls ready and are then evaluated in order on the main queue. launch hands over a
 * click that came before ready.
 */
#include "ZNTLocalNotification.h"

#include <boost/json/serialize.hpp>

#include <chrono>

#include "Platform/Application.h"
#include "Platform/Log.h"
#include "Platform/MainQueue.h"
#include "Platform/Platform.h"

namespace brv {
namespace json = boost::json;
using platform::NotificationResponse;
using platform::PresentationOption;
using platform::UserNotification;

namespace {

// The page-side function that every event script calls, with the notification's options (if any)
// and the event data.
constexpr const char* kFireEvent = "brivane.plugins.notification.local.core.fireEvent";

// NotificationType::All and any value other than Triggered or Scheduled give "unknown".
std::string typeName(NotificationType type) {
    switch (type) {
        case NotificationType::Triggered:
            return "triggered";
        case NotificationType::Scheduled:
            return "scheduled";
        default:
            return "unknown";
    }
}

// Each command argument becomes its JSON value, in order. The callers treat these values as
// notification ids.
std::vector<json::value> jsonArguments(const BRVCommandPtr& command) {
    std::vector<json::value> out;
    for (const auto& argument : command->arguments()) out.push_back(argument.json());
    return out;
}

}  // namespace

ZNTLocalNotification::ZNTLocalNotification(std::weak_ptr<BRVWebViewEngineProtocol> engine)
    : BRVPlugin(std::move(engine)) {}

ZNTLocalNotification::~ZNTLocalNotification() {
    // The plug-in resigns only if it became the delegate and the platform still exists. The
    // observers are removed because their blocks capture this.
    if (isDelegate_ && platform::hasShared()) {
        platform::shared().userNotificationCenter().resignDelegate(this);
    }
    platform::NotificationCenter::defaultCenter().removeObserver(this);
}

void ZNTLocalNotification::registerClass() {
    BRVPluginFactories::shared().add<ZNTLocalNotification>("ZNTLocalNotification");
}

const BRVPluginActions& ZNTLocalNotification::actions() const {
    using Self = ZNTLocalNotification;
    // Built once and shared by every instance. Each page action name maps to the member function
    // of the same name.
    static const BRVPluginActions table =
        BRVPluginActions()
            .add<Self>("schedule", &Self::schedule)
            .add<Self>("update", &Self::update)
            .add<Self>("clear", &Self::clear)
            .add<Self>("clearAll", &Self::clearAll)
            .add<Self>("cancel", &Self::cancel)
            .add<Self>("cancelAll", &Self::cancelAll)
            .add<Self>("type", &Self::type)
            .add<Self>("ids", &Self::ids)
            .add<Self>("scheduledIds", &Self::scheduledIds)
            .add<Self>("triggeredIds", &Self::triggeredIds)
            .add<Self>("notification", &Self::notification)
            .add<Self>("notifications", &Self::notifications)
            .add<Self>("scheduledNotifications", &Self::scheduledNotifications)
            .add<Self>("triggeredNotifications", &Self::triggeredNotifications)
            .add<Self>("check", &Self::check)
            .add<Self>("request", &Self::request)
            .add<Self>("actions", &Self::actions)
            .add<Self>("launch", &Self::launch)
            .add<Self>("ready", &Self::ready);
    return table;
}

// --- life ---

void ZNTLocalNotification::pluginInitialize() {
    auto& center = platform::shared().userNotificationCenter();
    // The delegate is set before the general category is registered and before app-state tracking
    // starts.
    center.setDelegate(this);
    isDelegate_ = true;
    ZNTLocalNotificationCenter(center).registerGeneralNotificationCategory();
    monitorAppStateChanges();
}

void ZNTLocalNotification::dispose() {
    if (isDelegate_) {
        platform::shared().userNotificationCenter().resignDelegate(this);
        // The flag is cleared so the destructor does not resign a second time.
        isDelegate_ = false;
    }
    BRVPlugin::dispose();
}

void ZNTLocalNotification::monitorAppStateChanges() {
    // Start from the application's state: a plug-in made while the application is in front
    // must say so.
    isActive_ = platform::shared().application().state() == platform::ApplicationState::Active;
    auto& notifications = platform::NotificationCenter::defaultCenter();
    // These observers capture a raw this, which is why the destructor removes them.
    notifications.addObserver(this, std::string(platform::kApplicationDidBecomeActiveNotification),
                              nullptr, [this](const platform::Notification&) { isActive_ = true; });
    notifications.addObserver(
        this, std::string(platform::kApplicationDidEnterBackgroundNotification), nullptr,
        [this](const platform::Notification&) { isActive_ = false; });
}

ZNTLocalNotificationCenter ZNTLocalNotification::center() {
    // A fresh wrapper is made for each call, over the one shared platform centre.
    return ZNTLocalNotificationCenter(platform::shared().userNotificationCenter());
}

void ZNTLocalNotification::inBackground(std::function<void(ZNTLocalNotification&)> job) {
    auto delegate = commandDelegate();
    // Without a command delegate, the job is dropped and the page gets no reply.
    if (!delegate) return;
    std::weak_ptr<BRVPlugin> weak = weak_from_this();
    delegate->runInBackground([weak, job = std::move(job)] {
        // A plug-in gone before the job runs skips it. The cast is needed because weak_from_this
        // is typed as BRVPlugin.
        if (auto self = weak.lock()) job(static_cast<ZNTLocalNotification&>(*self));
    });
}

void ZNTLocalNotification::send(const BRVCommandPtr& command, BRVPluginResultPtr result) {
    if (auto delegate = commandDelegate()) {
        // The result is dropped when there is no command delegate.
        delegate->sendPluginResult(std::move(result), command->callbackId());
    }
}

void ZNTLocalNotification::execCallback(const BRVCommandPtr& command) {
    send(command, BRVPluginResult::resultWithStatus(PluginResultStatus::Ok));
}

// --- actions ---

void ZNTLocalNotification::schedule(const BRVCommandPtr& command) {
    inBackground([command](ZNTLocalNotification& self) {
        // Arguments that are not objects are skipped. The reply is check's permission flag, not a
        // report of what was scheduled.
        for (const auto& argument : command->arguments()) {
            if (const auto* options = argument.asObject()) {
                self.scheduleNotification(ZNTNotificationContent(*options));
            }
        }
        self.check(command);
    });
}

void ZNTLocalNotification::update(const BRVCommandPtr& command) {
    inBackground([command](ZNTLocalNotification& self) {
        auto center = self.center();
        // Arguments with no object, no "id", or an id the centre does not know are skipped without
        // an event.
        for (const auto& argument : command->arguments()) {
            const auto* options = argument.asObject();
            if (!options) continue;
            const json::value* id = options->if_contains("id");
            auto found = id ? center.getNotificationWithId(*id) : std::nullopt;
            if (!found) continue;
            // The old form goes first, so the page hears of the two in order.
            self.fireEvent("update", *found);
            self.updateNotification(*found, *options);
        }
        self.check(command);
    });
}

void ZNTLocalNotification::clear(const BRVCommandPtr& command) {
    removeEach(command, false);
}

void ZNTLocalNotification::clearAll(const BRVCommandPtr& command) {
    removeAll(command, false);
}

void ZNTLocalNotification::cancel(const BRVCommandPtr& command) {
    removeEach(command, true);
}

void ZNTLocalNotification::cancelAll(const BRVCommandPtr& command) {
    removeAll(command, true);
}

void ZNTLocalNotification::removeEach(const BRVCommandPtr& command, bool cancel) {
    inBackground([command, cancel](ZNTLocalNotification& self) {
        auto center = self.center();
        // Every argument is taken as an id. Unknown ids are skipped, and each found notification
        // gets its own "cancel" or "clear" event. The reply is a plain OK.
        for (const auto& id : jsonArguments(command)) {
            auto found = center.getNotificationWithId(id);
            if (!found) continue;
            if (cancel) {
                center.cancelNotification(*found);
            } else {
                center.clearNotification(*found);
            }
            self.fireEvent(cancel ? "cancel" : "clear", *found);
        }
        self.execCallback(command);
    });
}

void ZNTLocalNotification::removeAll(const BRVCommandPtr& command, bool cancel) {
    inBackground([command, cancel](ZNTLocalNotification& self) {
        if (cancel) {
            self.center().cancelAllNotifications();
        } else {
            self.center().clearAllNotifications();
        }
        // The badge is reset and a single event is fired without any notification.
        self.clearApplicationIconBadgeNumber();
        self.fireEvent(cancel ? "cancelall" : "clearall");
        self.execCallback(command);
    });
}

void ZNTLocalNotification::type(const BRVCommandPtr& command) {
    inBackground([command](ZNTLocalNotification& self) {
        const BRVValue* id = command->argumentAtIndex(0);
        const NotificationType type =
            id ? self.center().getTypeOfNotificationWithId(id->json()) : NotificationType::Unknown;
        self.send(command, BRVPluginResult::resultWithStatusMessageAsString(PluginResultStatus::Ok,
                                                                            typeName(type)));
    });
}

void ZNTLocalNotification::ids(const BRVCommandPtr& command) {
    idsByType(command, NotificationType::All);
}
void ZNTLocalNotification::scheduledIds(const BRVCommandPtr& command) {
    idsByType(command, NotificationType::Scheduled);
}
void ZNTLocalNotification::triggeredIds(const BRVCommandPtr& command) {
    idsByType(command, NotificationType::Triggered);
}

void ZNTLocalNotification::idsByType(const BRVCommandPtr& command, NotificationType type) {
    inBackground([command, type](ZNTLocalNotification& self) {
        json::array ids;
        for (auto id : self.center().getNotificationIdsByType(type)) ids.push_back(id);
        self.send(command, BRVPluginResult::resultWithStatusMessageAsArray(PluginResultStatus::Ok,
                                                                           std::move(ids)));
    });
}

void ZNTLocalNotification::notification(const BRVCommandPtr& command) {
    inBackground([command](ZNTLocalNotification& self) {
        // Only the first match is returned. When there is no match, or it is not an object, the
        // reply is a plain OK with no message.
        json::array found = self.center().getNotificationOptionsById(jsonArguments(command));
        if (found.empty() || !found.front().is_object()) {
            self.execCallback(command);
            return;
        }
        self.send(command, BRVPluginResult::resultWithStatusMessageAsDictionary(
                               PluginResultStatus::Ok, found.front().get_object()));
    });
}

void ZNTLocalNotification::notifications(const BRVCommandPtr& command) {
    notificationsByType(command, NotificationType::All);
}
void ZNTLocalNotification::scheduledNotifications(const BRVCommandPtr& command) {
    notificationsByType(command, NotificationType::Scheduled);
}
void ZNTLocalNotification::triggeredNotifications(const BRVCommandPtr& command) {
    notificationsByType(command, NotificationType::Triggered);
}

void ZNTLocalNotification::notificationsByType(const BRVCommandPtr& command,
                                               NotificationType type) {
    inBackground([command, type](ZNTLocalNotification& self) {
        auto center = self.center();
        // With no arguments, every notification of the type is returned. Otherwise the ids decide
        // and the type is ignored.
        json::array options = command->arguments().empty()
                                  ? center.getNotificationOptionsByType(type)
                                  : center.getNotificationOptionsById(jsonArguments(command));
        self.send(command, BRVPluginResult::resultWithStatusMessageAsArray(PluginResultStatus::Ok,
                                                                           std::move(options)));
    });
}

void ZNTLocalNotification::check(const BRVCommandPtr& command) {
    std::weak_ptr<BRVCommandDelegate> delegate = commandDelegate();
    platform::shared().userNotificationCenter().getNotificationSettings(
        [delegate, command](platform::NotificationSettings settings) {
            // Both conditions must hold. For example, authorized but with the notification centre
            // disabled gives false.
            const bool allowed =
                settings.authorizationStatus == platform::AuthorizationStatus::Authorized &&
                settings.notificationCenterSetting == platform::NotificationSetting::Enabled;
            if (auto d = delegate.lock()) {
                d->sendPluginResult(
                    BRVPluginResult::resultWithStatusMessageAsBool(PluginResultStatus::Ok, allowed),
                    command->callbackId());
            }
        });
}

void ZNTLocalNotification::request(const BRVCommandPtr& command) {
    std::weak_ptr<BRVPlugin> weak = weak_from_this();
    // The outcome of the authorization request is ignored; the page gets check's current answer
    // instead.
    platform::shared().userNotificationCenter().requestAuthorization(
        platform::AuthorizationOption::Badge | platform::AuthorizationOption::Sound |
            platform::AuthorizationOption::Alert,
        [weak, command](const platform::Result<bool>&) {
            if (auto self = weak.lock()) static_cast<ZNTLocalNotification&>(*self).check(command);
        });
}

void ZNTLocalNotification::actions(const BRVCommandPtr& command) {
    inBackground([command](ZNTLocalNotification& self) {
        // A category is added only when the first argument is an object.
        if (const BRVValue* argument = command->argumentAtIndex(0, BRVValueKind::Object)) {
            self.center().addNotificationCategory(
                ZNTNotificationContent(*argument->asObject()).category());
        }
        self.execCallback(command);
    });
}

void ZNTLocalNotification::launch(const BRVCommandPtr& /*command*/) {
    std::lock_guard lock(mutex_);
    // Nothing is sent if no click came before ready.
    if (!launchDetails_) return;
    evaluateLocked(
        fmt::format("brivane.plugins.notification.local.launchDetails = {{id:{}, "
                    "action:{}}}",
                    launchDetails_->first, json::serialize(json::string(launchDetails_->second))));
    // The details are cleared, so they reach the page only once.
    launchDetails_.reset();
}

void ZNTLocalNotification::ready(const BRVCommandPtr& /*command*/) {
    std::lock_guard lock(mutex_);
    // The queue is flushed while the lock is held. A fireEvent on another thread therefore waits
    // and lands after the queued scripts, in order.
    deviceready_ = true;
    for (auto& script : eventQueue_) evaluateLocked(std::move(script));
    eventQueue_.clear();
}

// --- scheduling ---

void ZNTLocalNotification::scheduleNotification(const ZNTNotificationContent& content) {
    platform::NotificationRequest request = content.request();
    // The event is "update" when the wrapped request reports wasUpdated; otherwise it is "add".
    const std::string event = ZNTLocalNotificationRequest(request).wasUpdated() ? "update" : "add";
    // The category is registered before the request that may name it is added.
    center().addNotificationCategory(content.category());
    std::weak_ptr<BRVPlugin> weak = weak_from_this();
    // The event is fired whether or not the centre took the request.
    platform::shared().userNotificationCenter().addNotificationRequest(
        request, [weak, event, request](const platform::Result<void>&) {
            if (auto self = weak.lock()) {
                static_cast<ZNTLocalNotification&>(*self).fireEvent(
                    event, ZNTLocalNotificationRequest(request));
            }
        });
}

void ZNTLocalNotification::updateNotification(const ZNTLocalNotificationRequest& request,
                                              const json::object& options) {
    json::object merged = request.request().content.userInfo;
    // Stored userInfo comes first, and each given option then overrides the key of the same name.
    for (const auto& [key, value] : options) merged[key] = value;
    const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::system_clock::now().time_since_epoch());
    // Milliseconds since the epoch are written as "updatedAt" into the merged options before they
    // are rescheduled.
    merged["updatedAt"] = now.count();
    scheduleNotification(ZNTNotificationContent(std::move(merged)));
}

void ZNTLocalNotification::clearApplicationIconBadgeNumber() {
    platform::MainQueue::async([] {
        // Runs later on the main queue, and only if the platform still exists by then.
        if (platform::hasShared()) platform::shared().application().setIconBadgeNumber(0);
    });
}

// --- centre callbacks ---

void ZNTLocalNotification::willPresentNotification(platform::UserNotificationCenter& /*center*/,
                                                   const UserNotification& notification,
                                                   PresentationHandler completion) {
    // Notifications with a push trigger are not handled here.
    if (std::holds_alternative<platform::PushTrigger>(notification.request.trigger)) return;
    const ZNTLocalNotificationRequest request(notification.request);
    // Requests that report wasUpdated do not fire "trigger".
    if (!request.wasUpdated()) fireEvent("trigger", request);
    const auto& options = request.options();
    // Silent notifications get no presentation. In front with priority below 1 (for example 0),
    // the badge and sound show but no alert. Otherwise, for example with priority 1 or in the
    // background, the alert shows too.
    if (options.silent()) {
        completion(0);
    } else if (isActive() && options.priority() < 1) {
        completion(PresentationOption::Badge | PresentationOption::Sound);
    } else {
        completion(PresentationOption::Badge | PresentationOption::Sound |
                   PresentationOption::Alert);
    }
}

void ZNTLocalNotification::didReceiveNotificationResponse(
    platform::UserNotificationCenter& /*center*/, const NotificationResponse& response,
    ResponseHandler completion) {
    // The centre's completion is called first, before any event work.
    completion();
    if (std::holds_alternative<platform::PushTrigger>(response.notification.request.trigger)) {
        return;
    }
    const ZNTLocalNotificationRequest request(response.notification.request);
    std::string event = response.actionIdentifier;
    // The default and dismiss identifiers are renamed to "click" and "clear"; any other action
    // identifier is used as the event name as it is.
    if (event == platform::kNotificationDefaultActionIdentifier) {
        event = "click";
    } else if (event == platform::kNotificationDismissActionIdentifier) {
        event = "clear";
    }
    {
        std::lock_guard lock(mutex_);
        // Only a click that comes before the page is ready is kept for launch; a later click
        // replaces an earlier one.
        if (!deviceready_ && event == "click") {
            launchDetails_.emplace(request.options().id(), "click");
        }
    }
    // Every non-clear response first tells the page that the notification was cleared.
    if (event != "clear") fireEvent("clear", request);
    json::object data;
    // Text the user typed into the response reaches the page as data["text"].
    if (response.userText) data["text"] = *response.userText;
    fireEvent(event, &request, std::move(data));
}

// --- events ---

void ZNTLocalNotification::fireEvent(const std::string& event) {
    fireEvent(event, nullptr, {});
}

void ZNTLocalNotification::fireEvent(const std::string& event,
                                     const ZNTLocalNotificationRequest& request) {
    fireEvent(event, &request, {});
}

void ZNTLocalNotification::fireEvent(const std::string& event,
                                     const ZNTLocalNotificationRequest* request,
                                     json::object data) {
    // Building and then queuing or evaluating happen under one lock, so events keep the order in
    // which they took it.
    std::lock_guard lock(mutex_);
    data["event"] = event;
    data["foreground"] = isActive();
    // queued is 1 for events built before ready and 0 after.
    data["queued"] = deviceready_ ? 0 : 1;
    std::string arguments;
    if (request) {
        data["notification"] = request->options().id();
        // Options that leave nothing to say reach the page as null.
        arguments = request->encodeToJSON().value_or("null") + ",";
    }
    arguments += json::serialize(data);
    // The event name may come from the page (an action identifier): a JSON string literal.
    std::string script =
        fmt::format("{}({}, {})", kFireEvent, json::serialize(json::string(event)), arguments);
    if (deviceready_) {
        evaluateLocked(std::move(script));
    } else {
        eventQueue_.push_back(std::move(script));
    }
}

// The name means the caller already holds mutex_. A weak delegate keeps the task from holding the
// command delegate alive.
void ZNTLocalNotification::evaluateLocked(std::string script) {
    // Every script takes the same path through the main queue, in the order handed over here,
    // so none overtakes another whatever thread fired it.
    std::weak_ptr<BRVCommandDelegate> delegate = commandDelegate();
    platform::MainQueue::async([delegate, script = std::move(script)] {
        if (auto d = delegate.lock()) d->evalJs(script);
    });
}

bool ZNTLocalNotification::deviceready() const {
    // Read under the lock because ready and the centre callbacks may change it on other threads.
    std::lock_guard lock(mutex_);
    return deviceready_;
}

std::optional<std::pair<std::int64_t, std::string>> ZNTLocalNotification::launchDetails() const {
    // A copy is returned under the lock; launch may reset the stored value at any time.
    std::lock_guard lock(mutex_);
    return launchDetails_;
}

}  // namespace brv
