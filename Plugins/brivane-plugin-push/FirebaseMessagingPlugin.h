#pragma once
// Push messages for the page (service "FirebaseMessaging"): the registration token, topics, the
// badge, and the page's long-lived callbacks that messages are delivered to. Messages reach it
// from the application delegate's push part (FirebaseMessagingAppDelegate), on the main thread.
#include <boost/json/object.hpp>

#include <optional>
#include <string>
#include <vector>

#include "BRVPlugin.h"
#include "Platform/Result.h"

namespace brv {

class FirebaseMessagingPlugin : public BRVPlugin {
public:
    // The service name the application delegate finds the plug-in under.
    static constexpr const char* kServiceName = "FirebaseMessaging";

    explicit FirebaseMessagingPlugin(std::weak_ptr<BRVWebViewEngineProtocol> engine);

    std::string className() const override { return "FirebaseMessagingPlugin"; }
    const BRVPluginActions& actions() const override;
    static void registerClass();

    // Page actions.
    void requestPermission(const BRVCommandPtr& command);
    void getToken(const BRVCommandPtr& command);
    void setBadge(const BRVCommandPtr& command);
    void getBadge(const BRVCommandPtr& command);
    void subscribe(const BRVCommandPtr& command);
    void unsubscribe(const BRVCommandPtr& command);
    void onMessage(const BRVCommandPtr& command);
    void onBackgroundMessage(const BRVCommandPtr& command);
    void onTokenRefresh(const BRVCommandPtr& command);

    // Called by the application delegate's push part.
    // The outcome of the registration "requestPermission" asked for: the device token, or the
    // error's text; only when the page asked.
    void registerNotifications(const platform::Result<void>& registered);
    // A foreground message: to "onMessage"; while the page that asked for them is being replaced
    // (a new page load, its process ended) held for the next page's "onMessage"; else dropped.
    void sendNotification(const boost::json::object& message);
    // A background message: to "onBackgroundMessage", else held (only the last one).
    void sendBackgroundNotification(const boost::json::object& message);
    void refreshToken(const std::string& token);
    // The page went: its callbacks with it.
    void onReset() override;

    const std::optional<boost::json::object>& lastNotification() const { return lastNotification_; }

private:
    void send(BRVPluginResultPtr result, const std::optional<std::string>& callbackId);
    void sendKept(const boost::json::object& message, const std::optional<std::string>& callbackId);

    std::optional<std::string> registerCallbackId_;
    std::optional<std::string> notificationCallbackId_;
    std::optional<std::string> backgroundNotificationCallbackId_;
    std::optional<std::string> tokenRefreshCallbackId_;
    std::optional<boost::json::object> lastNotification_;
    // Foreground messages for the next page, once a page that asked for them has gone.
    bool holdMessages_ = false;
    std::vector<boost::json::object> heldMessages_;
};

}  // namespace brv
