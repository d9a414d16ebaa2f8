#pragma once
// The desktop's user-notification centre. Requests wait in our own scheduler, persisted in the
// application's home so that they survive a restart (also a kill), and are shown through the
// desktop's notification server (org.freedesktop.Notifications on the session bus).
//
// - Time triggers fire on the wall clock; the timer is re-checked at least every 30 s, so a
//   notification due while the machine slept fires soon after it wakes.
// - A trigger that came due while the program was not running fires once at start-up; a
//   repeating one then continues from the current time. It is shown as allowed, the page not
//   being up to decide yet.
// - Location triggers fire when the device crosses their region's edge, as told by the location
//   service (GeoClue or a fixed position); without one they never fire (said once in the log).
// - Without a notification server, authorisation is refused (with a log line) and nothing is
//   shown, but requests are still kept and delivered to the list.
// - Taps, actions, inline replies and dismissals are taken only from the current owner of the
//   server's name and only for notifications this centre showed.
#include <gio/gio.h>
#include <boost/json/value.hpp>

#include <condition_variable>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "../Application.h"
#include "../LocationService.h"
#include "../UserNotificationCenter.h"
#include "GObjectPtr.h"
#include "NotificationRequestCoding.h"
#include "SourceId.h"

namespace brv::platform::gtk {

class DesktopUserNotificationCenter : public UserNotificationCenter {
public:
    // storeFile: where pending requests are kept; bundle: for named sounds; appName: shown by
    // the server; location: for location triggers (outlives the centre). Loads the store and arms
    // the timer (on the main thread).
    DesktopUserNotificationCenter(Application& application, LocationService& location,
                                  std::filesystem::path storeFile, std::filesystem::path bundle,
                                  std::string appName);
    ~DesktopUserNotificationCenter() override;

    // Writes the store now (also done in the background after every change).
    void flush();

protected:
    void requestAuthorizationImpl(AuthorizationOptions options,
                                  std::function<void(AuthorizationAnswer)> answer) override;
    NotificationSettings notificationSettingsImpl() override;
    Result<void> addNotificationRequestImpl(NotificationRequest request) override;
    std::vector<NotificationRequest> pendingNotificationRequestsImpl() override;
    std::vector<UserNotification> deliveredNotificationsImpl() override;
    void removePendingImpl(const std::optional<std::vector<std::string>>& ids) override;
    void removeDeliveredImpl(const std::optional<std::vector<std::string>>& ids) override;
    void fireLocationRequests(const std::vector<std::string>& identifiers) override;
    void locationTriggersFailed(const Error& error) override;

private:
    using Pending = StoredNotificationRequest;  // due: none when it never fires by time
    struct Shown {
        std::string identifier;
        std::string replyAction;  // the text-input action answered by an inline reply
    };

    // Reads the store: a damaged file is put aside, a damaged entry skipped, each with a line.
    void load();
    void changed();  // under mutex_: the store needs writing and the timer re-arming
    void deliverLocked(const UserNotification& notification);
    void writerLoop();
    static std::string snapshot(const std::vector<Pending>& pending);
    std::optional<WallTime> nextDue(const NotificationTrigger& trigger, WallTime after,
                                    std::optional<WallTime> previous);
    void rearm();                                        // main thread
    void fireDue();                                      // main thread
    void present(const UserNotification& notification);  // main thread
    void show(const UserNotification& notification, PresentationOptions options);
    void notify(const UserNotification& notification, bool withSound);
    void closeOnServer(const std::vector<std::string>& identifiers);
    std::string serverOwner();
    void onSignal(const char* sender, const char* signal, GVariant* parameters);
    void respond(const std::string& identifier, const std::string& action,
                 std::optional<std::string> text);
    void onMain(std::function<void(DesktopUserNotificationCenter&)> job);

    Application& application_;
    std::filesystem::path storeFile_;
    std::filesystem::path bundle_;
    std::string appName_;
    std::shared_ptr<DesktopUserNotificationCenter*> self_;

    std::mutex mutex_;
    std::vector<Pending> pending_;
    std::vector<UserNotification> delivered_;

    // The store writer: the latest snapshot is written, earlier ones are skipped.
    std::condition_variable writerWake_;
    bool dirty_ = false;
    bool stopping_ = false;
    std::thread writer_;

    // Main thread only.
    SourceId timer_;
    bool rearmQueued_ = false;
    bool loggedLocation_ = false;
    GObjectPtr<GDBusConnection> bus_;
    guint nameWatch_ = 0;
    std::vector<guint> subscriptions_;
    std::map<std::uint32_t, Shown> shown_;            // server id -> what it shows
    std::map<std::string, std::uint32_t> serverIds_;  // identifier -> server id
    std::mutex ownerMutex_;
    std::string owner_;  // the unique name owning the server's name, or empty
    bool inlineReply_ = false;
};

}  // namespace brv::platform::gtk
