/*
 * Receives push events from the platform's push client and from the user notification centre. Each
 * message, token refresh or registration outcome is forwarded to the FirebaseMessagingPlugin
 * instance, looked up through the host controller at each call. postNotification is the common
 * route for messages: background ones go to sendBackgroundNotification and foreground ones to
 * sendNotification. Without a controller or plug-in the event is dropped; dropped messages are
 * logged. The destructor detaches from the client and the centre only while a shared platform
 * exists.
 */
#include "FirebaseMessagingAppDelegate.h"

#include "BRVViewController.h"
#include "FirebaseMessagingPlugin.h"
#include "Platform/Log.h"
#include "Platform/Platform.h"

namespace brv {
namespace json = boost::json;

namespace {

// Tokens address the application: the log shows enough of one to tell tokens apart.
std::string tokenPrefix(const std::string& token) {
    // A 20-byte token logs its first 8 bytes plus an ellipsis; tokens of 8 bytes or fewer are
    // logged whole.
    return token.size() > 8 ? token.substr(0, 8) + "…" : token;
}

// Whether the bundle's configuration maps a service to the push plug-in class.
bool bundleUsesPush(const BRVViewController& controller) {
    for (const auto& [service, className] : controller.pluginsMap()) {
        if (className == "FirebaseMessagingPlugin") return true;
    }
    return false;
}

}  // namespace

FirebaseMessagingAppDelegate::FirebaseMessagingAppDelegate(ControllerGetter controller)
    : controller_(std::move(controller)) {}

FirebaseMessagingAppDelegate::~FirebaseMessagingAppDelegate() {
    if (!platform::hasShared()) return;
    auto& platform = platform::shared();
    // The client's delegate is cleared only while it is still this object, so a delegate set later
    // is left in place.
    if (platform.pushMessagingClient().delegate() == this) {
        platform.pushMessagingClient().setDelegate(nullptr);
    }
    platform.userNotificationCenter().resignDelegate(this);
}

bool FirebaseMessagingAppDelegate::didFinishLaunchingWithOptions(
    const platform::LaunchOptions& options,
    const std::function<bool(const platform::LaunchOptions&)>& launch) {
    auto& client = platform::shared().pushMessagingClient();
    // Set before the launch handler runs, so client callbacks fired during launch reach this
    // object.
    client.setDelegate(this);
    const bool result = launch(options);
    // Only an application that uses push messages gets a token and a socket.
    auto controller = controller_();
    if (!controller || !bundleUsesPush(*controller)) return result;
    client.configure();
    // Started by a message (opened by the user, or sent while the application was not running).
    auto message = options.remoteNotification;
    // A message from the launch options wins. The client's held message is used only when the
    // options carry none, and it is taken out of the client either way.
    if (auto held = client.takeHeldMessage(); held && !message) message = std::move(held);
    // A launch message is always posted as a background message.
    if (message) postNotification(*message, true);
    return result;
}

FirebaseMessagingPlugin* FirebaseMessagingAppDelegate::plugin() {
    auto controller = controller_();
    if (!controller) return nullptr;
    // Null when there is no controller, no instance for the service name, or an instance of
    // another type.
    return dynamic_cast<FirebaseMessagingPlugin*>(
        controller->getCommandInstance(FirebaseMessagingPlugin::kServiceName).get());
}

void FirebaseMessagingAppDelegate::postNotification(const json::object& message, bool background) {
    // The payload is the sender's and may be private: only its size is logged.
    platform::logf("Push message received ({}, {} keys)", background ? "background" : "foreground",
                   message.size());
    FirebaseMessagingPlugin* target = plugin();
    if (!target) {
        platform::log("Push message dropped: no FirebaseMessaging plug-in");
        return;
    }
    if (background) {
        target->sendBackgroundNotification(message);
    } else {
        target->sendNotification(message);
    }
}

void FirebaseMessagingAppDelegate::didRefreshRegistrationToken(const std::string& token) {
    platform::logf("FCM registration token: {}", tokenPrefix(token));
    if (FirebaseMessagingPlugin* target = plugin()) target->refreshToken(token);
}

void FirebaseMessagingAppDelegate::didReceiveMessage(const json::object& data) {
    platform::logf("Received data message ({} keys)", data.size());
    if (FirebaseMessagingPlugin* target = plugin()) target->sendNotification(data);
}

void FirebaseMessagingAppDelegate::didReceiveRemoteNotification(const json::object& payload) {
    // Any state other than Active, including inactive, counts as background.
    const bool background =
        platform::shared().application().state() != platform::ApplicationState::Active;
    postNotification(payload, background);
}

void FirebaseMessagingAppDelegate::didRegisterForRemoteNotificationsWithDeviceToken(
    const std::vector<std::uint8_t>& /*deviceToken*/) {
    // The device token argument is unused; the plug-in reads the token from the client itself.
    if (FirebaseMessagingPlugin* target = plugin()) target->registerNotifications({});
}

void FirebaseMessagingAppDelegate::didFailToRegisterForRemoteNotificationsWithError(
    const platform::Error& error) {
    if (FirebaseMessagingPlugin* target = plugin()) target->registerNotifications(error);
}

void FirebaseMessagingAppDelegate::willPresentNotification(
    platform::UserNotificationCenter& /*center*/, const platform::UserNotification& notification,
    PresentationHandler completion) {
    // A notification shown while the application is open is posted as foreground before the
    // centre's handler is completed.
    postNotification(notification.request.content.userInfo, false);
    completion(0);
}

void FirebaseMessagingAppDelegate::didReceiveNotificationResponse(
    platform::UserNotificationCenter& /*center*/, const platform::NotificationResponse& response,
    ResponseHandler completion) {
    // A user's response to a notification is always posted as a background message.
    postNotification(response.notification.request.content.userInfo, true);
    completion();
}

}  // namespace brv
