#pragma once
// The memory backend's user-notification centre. Time runs on the manual clock: time-interval
// triggers fire when the test advances it. Calendar triggers match against a wall clock that
// starts at a fixed date (kInitialWallClock), moves with the manual clock and can be set; each is
// armed as a manual-clock timer for its next matching date (re-armed when the wall clock or the
// default time zone is set). Location triggers fire when the device, whose fixes the test
// reports to the location service, crosses their region's edge; remote notifications arrive when
// the test sends one. The user's side (authorisation answers, taps, dismissals, actions) is
// played by the test.
//
// A notification that fires joins the delivered list (replacing one with its identifier); a
// request that does not repeat leaves the pending list. While the application is active the
// delegate decides what is shown; otherwise everything the user allowed is. What was shown is
// recorded, and a shown badge sets the application's badge number.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "../Application.h"
#include "../LocationService.h"
#include "../UserNotificationCenter.h"
#include "ManualClock.h"

namespace brv::platform::memory {

class MemoryUserNotificationCenter : public UserNotificationCenter {
public:
    // 2024-01-01T00:00:00Z, a Monday.
    static constexpr WallTime kInitialWallClock{std::chrono::seconds{1704067200}};

    // All must outlive the centre. Call on the main thread.
    MemoryUserNotificationCenter(ManualClock& clock, Application& application,
                                 LocationService& location);
    ~MemoryUserNotificationCenter() override;

    // Wall clock and zone of calendar triggers. The zone is used for components without one
    // ("UTC" at first; empty means the system's local zone).
    void setWallClock(WallTime now);
    void setDefaultTimeZone(std::string zone);

    // Authorisation: what the user answers when first asked (granting every requested bit, or
    // denying), and the decision as if changed later in the system settings.
    void setUserDecision(bool grant);
    void setAuthorization(AuthorizationStatus status,
                          AuthorizationOptions granted = AuthorizationOption::Badge |
                                                         AuthorizationOption::Sound |
                                                         AuthorizationOption::Alert);
    // The options of every request that asked the user, in order.
    std::vector<AuthorizationOptions> authorizationPrompts() const;

    // A remote notification arrives (with the push trigger).
    void simulateRemoteNotification(const std::string& identifier, NotificationContent content);
    // The user responds to a delivered notification, which leaves the delivered list:
    // kNotificationDefaultActionIdentifier for a tap, kNotificationDismissActionIdentifier for a
    // dismissal (reported only when its category asks for it), else an action of its category
    // (userText only for a text-input action). Returns false, changing nothing, when there is no
    // such delivered notification or action.
    bool simulateResponse(const std::string& notificationIdentifier,
                          const std::string& actionIdentifier,
                          std::optional<std::string> userText = std::nullopt);
    // How many response completions the delegate has called.
    int completedResponses() const;

    struct Presentation {
        std::string identifier;
        PresentationOptions options = 0;
        bool operator==(const Presentation&) const = default;
    };
    // What was shown of each notification that fired, in order (active: once the delegate
    // answered; 0 when there was no delegate).
    std::vector<Presentation> presentations() const;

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

private:
    struct Pending {
        NotificationRequest request;
        std::uint64_t arm = 0;  // which timer may fire it (0: none armed)
        TimerId timer = 0;
    };
    // What completions handed to the delegate reach; they may run after the centre is gone.
    struct Outcomes {
        mutable std::mutex mutex;
        std::vector<Presentation> presentations;
        int completedResponses = 0;
        Application* application = nullptr;
    };

    WallTime wallNowLocked();
    void armLocked(Pending& pending);
    void disarmLocked(Pending& pending);
    void fire(const std::string& identifier, std::uint64_t arm);
    void deliverLocked(const UserNotification& notification);
    void present(const UserNotification& notification);
    static void record(const std::weak_ptr<Outcomes>& outcomes,
                       const UserNotification& notification, PresentationOptions options);

    ManualClock& clock_;
    Application& application_;
    std::shared_ptr<Outcomes> outcomes_;

    mutable std::mutex mutex_;
    std::vector<Pending> pending_;
    std::vector<UserNotification> delivered_;
    AuthorizationStatus status_ = AuthorizationStatus::NotDetermined;
    AuthorizationOptions granted_ = 0;
    bool userGrants_ = true;
    std::vector<AuthorizationOptions> prompts_;
    WallTime wallBase_ = kInitialWallClock;
    TimePoint clockBase_;
    std::string defaultTimeZone_ = "UTC";
    std::uint64_t nextArm_ = 1;
};

}  // namespace brv::platform::memory
