/*
 * Implements the page's push messaging API. Each action either answers once or stores a callback
 * id; later events from FirebaseMessagingAppDelegate are sent to that id with the callback kept.
 * Foreground messages go to the onMessage callback. After a reset, if the previous page listened,
 * they are queued (up to 64) and flushed by the next onMessage. Background messages go to the
 * onBackgroundMessage callback, or else replace a single held message. onReset clears every
 * callback id. Badge work runs on the main queue and getToken answers from a background task, both
 * holding only a weak reference to the plug-in.
 */
#include "FirebaseMessagingPlugin.h"

#include "FirebaseMessagingAppDelegate.h"
#include "Platform/Application.h"
#include "Platform/Log.h"
#include "Platform/MainQueue.h"
#include "Platform/Platform.h"
#include "Platform/UserNotificationCenter.h"

#include <utility>

namespace brv {
namespace json = boost::json;
namespace {
// Caps the queue of foreground messages held for the next page.
constexpr std::size_t kMaxHeldMessages = 64;
}  // namespace

FirebaseMessagingPlugin::FirebaseMessagingPlugin(std::weak_ptr<BRVWebViewEngineProtocol> engine)
    : BRVPlugin(std::move(engine)) {}

void FirebaseMessagingPlugin::registerClass() {
    BRVPluginFactories::shared().add<FirebaseMessagingPlugin>("FirebaseMessagingPlugin");
}

const BRVPluginActions& FirebaseMessagingPlugin::actions() const {
    using Self = FirebaseMessagingPlugin;
    static const BRVPluginActions table =
        BRVPluginActions()
            .add<Self>("requestPermission", &Self::requestPermission)
            .add<Self>("getToken", &Self::getToken)
            .add<Self>("setBadge", &Self::setBadge)
            .add<Self>("getBadge", &Self::getBadge)
            .add<Self>("subscribe", &Self::subscribe)
            .add<Self>("unsubscribe", &Self::unsubscribe)
            .add<Self>("onMessage", &Self::onMessage)
            .add<Self>("onBackgroundMessage", &Self::onBackgroundMessage)
            .add<Self>("onTokenRefresh", &Self::onTokenRefresh);
    return table;
}

void FirebaseMessagingPlugin::send(BRVPluginResultPtr result,
                                   const std::optional<std::string>& callbackId) {
    // Without a command delegate the result is dropped.
    if (auto delegate = commandDelegate())
        delegate->sendPluginResult(std::move(result), callbackId);
}

void FirebaseMessagingPlugin::sendKept(const json::object& message,
                                       const std::optional<std::string>& callbackId) {
    auto result =
        BRVPluginResult::resultWithStatusMessageAsDictionary(PluginResultStatus::Ok, message);
    result->setKeepCallbackAsBool(true);
    send(std::move(result), callbackId);
}

// --- actions ---

void FirebaseMessagingPlugin::requestPermission(const BRVCommandPtr& command) {
    // The page's answer comes later, through registerNotifications, when registration succeeds or
    // fails.
    registerCallbackId_ = command->callbackId();
    auto& platform = platform::shared();
    auto& client = platform.pushMessagingClient();
    // The client's delegate (the application delegate's push part) takes the centre's callbacks
    // from the local notifications from now on.
    if (auto* delegate =
            dynamic_cast<platform::UserNotificationCenterDelegate*>(client.delegate())) {
        platform.userNotificationCenter().setDelegate(delegate);
    }
    // The authorization outcome is not awaited; only the remote registration result reaches the
    // page.
    platform.userNotificationCenter().requestAuthorization(
        platform::AuthorizationOption::Badge | platform::AuthorizationOption::Sound |
            platform::AuthorizationOption::Alert,
        nullptr);
    client.registerForRemoteNotifications();
}

void FirebaseMessagingPlugin::getToken(const BRVCommandPtr& command) {
    // Read here (the client belongs to the main thread), answered from the background.
    auto token = platform::shared().pushMessagingClient().fcmToken();
    auto delegate = commandDelegate();
    if (!delegate) return;
    // The task holds a weak reference, so a plug-in destroyed before it runs is not kept alive and
    // nothing is sent.
    std::weak_ptr<BRVPlugin> weak = weak_from_this();
    delegate->runInBackground([weak, command, token] {
        auto self = std::static_pointer_cast<FirebaseMessagingPlugin>(weak.lock());
        if (!self) return;
        self->send(
            token ? BRVPluginResult::resultWithStatusMessageAsString(PluginResultStatus::Ok, *token)
                  : BRVPluginResult::resultWithStatus(PluginResultStatus::Ok),
            command->callbackId());
    });
}

void FirebaseMessagingPlugin::setBadge(const BRVCommandPtr& command) {
    const BRVValue* argument = command->argumentAtIndex(0);
    // A missing or non-integer argument leaves the badge unchanged, but the page still gets OK.
    const auto number = argument ? argument->asInteger<std::int32_t>() : std::nullopt;
    // The badge belongs to the main thread: set on its next turn, then answered.
    std::weak_ptr<BRVPlugin> weak = weak_from_this();
    platform::MainQueue::async([weak, command, number] {
        auto self = std::static_pointer_cast<FirebaseMessagingPlugin>(weak.lock());
        if (!self) return;
        if (number) platform::shared().application().setIconBadgeNumber(*number);
        self->send(BRVPluginResult::resultWithStatus(PluginResultStatus::Ok),
                   command->callbackId());
    });
}

void FirebaseMessagingPlugin::getBadge(const BRVCommandPtr& command) {
    std::weak_ptr<BRVPlugin> weak = weak_from_this();
    platform::MainQueue::async([weak, command] {
        auto self = std::static_pointer_cast<FirebaseMessagingPlugin>(weak.lock());
        if (!self) return;
        self->send(BRVPluginResult::resultWithStatusMessageAsDouble(
                       PluginResultStatus::Ok,
                       static_cast<double>(platform::shared().application().iconBadgeNumber())),
                   command->callbackId());
    });
}

void FirebaseMessagingPlugin::subscribe(const BRVCommandPtr& command) {
    // A missing or non-string topic subscribes to nothing, but the page still gets OK. A valid one
    // is sent as "/topics/" plus its name.
    if (auto topic = command->argumentAtIndex(0, BRVValueKind::String)) {
        platform::shared().pushMessagingClient().subscribeToTopic("/topics/" + *topic->asString());
    }
    send(BRVPluginResult::resultWithStatus(PluginResultStatus::Ok), command->callbackId());
}

void FirebaseMessagingPlugin::unsubscribe(const BRVCommandPtr& command) {
    if (auto topic = command->argumentAtIndex(0, BRVValueKind::String)) {
        platform::shared().pushMessagingClient().unsubscribeFromTopic("/topics/" +
                                                                      *topic->asString());
    }
    send(BRVPluginResult::resultWithStatus(PluginResultStatus::Ok), command->callbackId());
}

void FirebaseMessagingPlugin::onMessage(const BRVCommandPtr& command) {
    notificationCallbackId_ = command->callbackId();
    holdMessages_ = false;
    // exchange empties the queue before sending, and holding is off, so every held message goes to
    // the new callback in arrival order and none is queued again.
    for (const auto& message : std::exchange(heldMessages_, {})) sendNotification(message);
}

void FirebaseMessagingPlugin::onBackgroundMessage(const BRVCommandPtr& command) {
    backgroundNotificationCallbackId_ = command->callbackId();
    // At most one background message waits, and it is sent once and then cleared.
    if (lastNotification_) {
        auto held = std::move(*lastNotification_);
        lastNotification_.reset();
        sendBackgroundNotification(held);
    }
}

void FirebaseMessagingPlugin::onTokenRefresh(const BRVCommandPtr& command) {
    tokenRefreshCallbackId_ = command->callbackId();
}

// --- from the application delegate ---

void FirebaseMessagingPlugin::registerNotifications(const platform::Result<void>& registered) {
    // Without a requestPermission since the last reset, the outcome is dropped.
    if (!registerCallbackId_) return;
    if (!registered) {
        send(BRVPluginResult::resultWithStatusMessageAsString(PluginResultStatus::Error,
                                                              registered.error().message),
             registerCallbackId_);
        return;
    }
    // No device token yet: an empty one.
    const auto token =
        platform::shared().pushMessagingClient().apnsToken().value_or(std::vector<std::uint8_t>{});
    send(BRVPluginResult::resultWithStatusMessageAsArrayBuffer(PluginResultStatus::Ok, token),
         registerCallbackId_);
}

void FirebaseMessagingPlugin::sendNotification(const json::object& message) {
    // When neither branch applies, the message is not kept.
    if (notificationCallbackId_) {
        sendKept(message, notificationCallbackId_);
    } else if (holdMessages_) {
        // Bounded: a page that never asks again does not make the shell keep every message.
        if (heldMessages_.size() >= kMaxHeldMessages) {
            platform::log("Push message dropped: too many held for the next page");
            return;
        }
        heldMessages_.push_back(message);
    }
}

void FirebaseMessagingPlugin::onReset() {
    // The callbacks belonged to the page that went; the next page asks again. Messages meanwhile
    // wait for it when the page that went listened for them.
    if (notificationCallbackId_) holdMessages_ = true;
    registerCallbackId_.reset();
    notificationCallbackId_.reset();
    backgroundNotificationCallbackId_.reset();
    tokenRefreshCallbackId_.reset();
}

void FirebaseMessagingPlugin::sendBackgroundNotification(const json::object& message) {
    if (backgroundNotificationCallbackId_) {
        sendKept(message, backgroundNotificationCallbackId_);
    } else {
        // Replaces any earlier held message, so only the latest background message survives.
        lastNotification_ = message;
    }
}

void FirebaseMessagingPlugin::refreshToken(const std::string& /*token*/) {
    // The page asks for the token itself ("getToken").
    if (tokenRefreshCallbackId_) {
        // The result carries no token; the callback only signals that a refresh happened.
        send(BRVPluginResult::resultWithStatus(PluginResultStatus::Ok), tokenRefreshCallbackId_);
    }
}

}  // namespace brv
