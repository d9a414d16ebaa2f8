#pragma once
// The page's local notifications: schedule, update, clear, cancel and query them, and hear what
// happens to them through events. The platform's notification centre is the only store; each
// request carries the page's options as its user information.
//
// Events are scripts calling the page library's fireEvent. Until the page says "ready" they are
// queued; "ready" hands the queue to the page in order, and every later event follows it (one
// lock covers checking "ready" with appending, and setting it with draining).
#include <boost/json/object.hpp>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "BRVPlugin.h"
#include "Platform/UserNotificationCenter.h"
#include "ZNTLocalNotificationCenter.h"
#include "ZNTNotificationContent.h"

namespace brv {

class ZNTLocalNotification : public BRVPlugin, public platform::UserNotificationCenterDelegate {
public:
    explicit ZNTLocalNotification(std::weak_ptr<BRVWebViewEngineProtocol> engine);
    ~ZNTLocalNotification() override;

    std::string className() const override { return "ZNTLocalNotification"; }
    const BRVPluginActions& actions() const override;
    static void registerClass();

    void pluginInitialize() override;
    void dispose() override;

    // Page actions.
    void schedule(const BRVCommandPtr& command);
    void update(const BRVCommandPtr& command);
    void clear(const BRVCommandPtr& command);
    void clearAll(const BRVCommandPtr& command);
    void cancel(const BRVCommandPtr& command);
    void cancelAll(const BRVCommandPtr& command);
    void type(const BRVCommandPtr& command);
    void ids(const BRVCommandPtr& command);
    void scheduledIds(const BRVCommandPtr& command);
    void triggeredIds(const BRVCommandPtr& command);
    void notification(const BRVCommandPtr& command);
    void notifications(const BRVCommandPtr& command);
    void scheduledNotifications(const BRVCommandPtr& command);
    void triggeredNotifications(const BRVCommandPtr& command);
    void check(const BRVCommandPtr& command);
    void request(const BRVCommandPtr& command);
    void actions(const BRVCommandPtr& command);
    void launch(const BRVCommandPtr& command);
    void ready(const BRVCommandPtr& command);

    // Centre callbacks (main thread).
    void willPresentNotification(platform::UserNotificationCenter& center,
                                 const platform::UserNotification& notification,
                                 PresentationHandler completion) override;
    void didReceiveNotificationResponse(platform::UserNotificationCenter& center,
                                        const platform::NotificationResponse& response,
                                        ResponseHandler completion) override;

    void fireEvent(const std::string& event);
    void fireEvent(const std::string& event, const ZNTLocalNotificationRequest& request);
    void fireEvent(const std::string& event, const ZNTLocalNotificationRequest* request,
                   boost::json::object data);

    bool deviceready() const;
    bool isActive() const { return isActive_.load(); }
    std::optional<std::pair<std::int64_t, std::string>> launchDetails() const;

private:
    // "clear"/"cancel" of the given ids, and of everything.
    void removeEach(const BRVCommandPtr& command, bool cancel);
    void removeAll(const BRVCommandPtr& command, bool cancel);
    void idsByType(const BRVCommandPtr& command, NotificationType type);
    void notificationsByType(const BRVCommandPtr& command, NotificationType type);
    void scheduleNotification(const ZNTNotificationContent& content);
    void updateNotification(const ZNTLocalNotificationRequest& request,
                            const boost::json::object& options);
    void monitorAppStateChanges();
    void clearApplicationIconBadgeNumber();
    void execCallback(const BRVCommandPtr& command);
    void send(const BRVCommandPtr& command, BRVPluginResultPtr result);
    // Runs the job on the command delegate's background pool while this plug-in lives.
    void inBackground(std::function<void(ZNTLocalNotification&)> job);
    // Hands scripts to the page in the order given; called under mutex_.
    void evaluateLocked(std::string script);
    ZNTLocalNotificationCenter center();

    mutable std::mutex mutex_;  // deviceready_, eventQueue_, launchDetails_
    bool deviceready_ = false;
    std::atomic<bool> isActive_{false};
    std::vector<std::string> eventQueue_;
    std::optional<std::pair<std::int64_t, std::string>> launchDetails_;
    bool isDelegate_ = false;
};

}  // namespace brv
