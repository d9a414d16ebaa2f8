#pragma once
// The application delegate's push part: every route by which a push message, a token or a
// registration outcome reaches the application (the push client's callbacks, and the
// notification centre's once "requestPermission" made it the centre's delegate) ends here and is
// handed to the plug-in registered as "FirebaseMessaging".
//
// The application delegate owns one and runs its launch handler around its own: the part
// becomes the client's delegate first, and a message the application was started with is posted
// (held by the plug-in until the page asks for background messages) after.
#include <boost/json/object.hpp>

#include <functional>
#include <memory>

#include "Platform/Application.h"
#include "Platform/PushMessagingClient.h"
#include "Platform/UserNotificationCenter.h"

namespace brv {

class BRVViewController;
class FirebaseMessagingPlugin;

class FirebaseMessagingAppDelegate : public platform::PushMessagingClientDelegate,
                                     public platform::UserNotificationCenterDelegate {
public:
    using ControllerGetter = std::function<std::shared_ptr<BRVViewController>()>;

    // controller: the host controller of the application delegate, once there is one.
    explicit FirebaseMessagingAppDelegate(ControllerGetter controller);
    ~FirebaseMessagingAppDelegate() override;

    // Runs `launch` (the application delegate's own handler) with the steps around it.
    bool didFinishLaunchingWithOptions(
        const platform::LaunchOptions& options,
        const std::function<bool(const platform::LaunchOptions&)>& launch);

    void postNotification(const boost::json::object& message, bool background);

    // The push client.
    void didRefreshRegistrationToken(const std::string& token) override;
    void didReceiveMessage(const boost::json::object& data) override;
    void didReceiveRemoteNotification(const boost::json::object& payload) override;
    void didRegisterForRemoteNotificationsWithDeviceToken(
        const std::vector<std::uint8_t>& deviceToken) override;
    void didFailToRegisterForRemoteNotificationsWithError(const platform::Error& error) override;

    // The notification centre, while this is its delegate.
    void willPresentNotification(platform::UserNotificationCenter& center,
                                 const platform::UserNotification& notification,
                                 PresentationHandler completion) override;
    void didReceiveNotificationResponse(platform::UserNotificationCenter& center,
                                        const platform::NotificationResponse& response,
                                        ResponseHandler completion) override;

private:
    FirebaseMessagingPlugin* plugin();

    ControllerGetter controller_;
};

}  // namespace brv
