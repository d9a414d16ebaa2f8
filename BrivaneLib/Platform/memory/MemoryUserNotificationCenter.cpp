/*
 * Simulates a notification centre on the manual clock. Added requests wait in pending_:
 * time-interval triggers are armed as clock timers after their seconds, calendar triggers at their
 * next matching wall time, and location triggers fire only when fireLocationRequests names them. A
 * firing moves the request into delivered_, or re-arms it if it repeats, under mutex_;
 * presentation then runs without that lock and is written to the shared Outcomes, which callbacks
 * reach through weak pointers so they do nothing once the centre is gone. Wall time is wallBase_
 * plus the clock time passed since clockBase_.
 */
#include "MemoryUserNotificationCenter.h"

#include <algorithm>

#include "../MainQueue.h"

namespace brv::platform::memory {
namespace {

// No list matches every identifier, so a nullopt removes everything; an empty list matches
// nothing.
bool listed(const std::optional<std::vector<std::string>>& ids, const std::string& identifier) {
    return !ids || std::find(ids->begin(), ids->end(), identifier) != ids->end();
}

}  // namespace

MemoryUserNotificationCenter::MemoryUserNotificationCenter(ManualClock& clock,
                                                           Application& application,
                                                           LocationService& location)
    : clock_(clock),
      application_(application),
      outcomes_(std::make_shared<Outcomes>()),
      clockBase_(clock.now()) {
    // Kept in Outcomes so that record() can set the badge from a callback that may outlive this
    // object.
    outcomes_->application = &application;
    monitorLocationTriggers(location);
}

// Timers capture this, so each armed one is cancelled here; otherwise a later advance would call
// fire() on a destroyed centre.
MemoryUserNotificationCenter::~MemoryUserNotificationCenter() {
    std::lock_guard lock(mutex_);
    for (auto& pending : pending_) disarmLocked(pending);
}

// --- test hooks ---

void MemoryUserNotificationCenter::setWallClock(WallTime now) {
    // Rebasing makes wall time read now from this moment on. Calendar delays depend on wall time,
    // so they are re-armed: set to 08:59:00 with a 09:00 trigger, the timer is due 60 s of clock
    // time later. Interval timers keep their timers.
    std::lock_guard lock(mutex_);
    wallBase_ = now;
    clockBase_ = clock_.now();
    for (auto& pending : pending_) {
        if (std::holds_alternative<CalendarTrigger>(pending.request.trigger)) armLocked(pending);
    }
}

void MemoryUserNotificationCenter::setDefaultTimeZone(std::string zone) {
    std::lock_guard lock(mutex_);
    defaultTimeZone_ = std::move(zone);
    // A zone change moves the next calendar match, so calendar triggers are re-armed as in
    // setWallClock.
    for (auto& pending : pending_) {
        if (std::holds_alternative<CalendarTrigger>(pending.request.trigger)) armLocked(pending);
    }
}

void MemoryUserNotificationCenter::setUserDecision(bool grant) {
    std::lock_guard lock(mutex_);
    // Only consulted while the status is still NotDetermined.
    userGrants_ = grant;
}

void MemoryUserNotificationCenter::setAuthorization(AuthorizationStatus status,
                                                    AuthorizationOptions granted) {
    std::lock_guard lock(mutex_);
    status_ = status;
    granted_ = granted;
}

std::vector<AuthorizationOptions> MemoryUserNotificationCenter::authorizationPrompts() const {
    std::lock_guard lock(mutex_);
    return prompts_;
}

void MemoryUserNotificationCenter::simulateRemoteNotification(const std::string& identifier,
                                                              NotificationContent content) {
    UserNotification notification;
    {
        std::lock_guard lock(mutex_);
        notification = {{identifier, std::move(content), PushTrigger{}}, wallNowLocked()};
        deliverLocked(notification);
    }
    // Presented after the lock is released: present() calls notificationSettingsImpl(), which
    // locks mutex_ again, and a std::mutex cannot be locked twice by one thread.
    present(notification);
}

// Returns false, leaving the notification delivered, when it is not delivered or the answer does
// not fit its category. Dismiss and default actions take no text; another action must be in the
// category (the last one with that identifier wins) and may take text only if it has text input. A
// dismiss is reported only when the category asks for custom dismiss actions.
bool MemoryUserNotificationCenter::simulateResponse(const std::string& notificationIdentifier,
                                                    const std::string& actionIdentifier,
                                                    std::optional<std::string> userText) {
    NotificationResponse response;
    bool report = true;
    {
        std::lock_guard lock(mutex_);
        auto it = std::find_if(delivered_.begin(), delivered_.end(), [&](const auto& n) {
            return n.request.identifier == notificationIdentifier;
        });
        if (it == delivered_.end()) return false;
        const std::optional<NotificationCategory> category =
            categoryWithIdentifier(it->request.content.categoryIdentifier);
        if (actionIdentifier == kNotificationDismissActionIdentifier) {
            report =
                category && (category->options & NotificationCategoryOption::CustomDismissAction);
            if (userText) return false;
        } else if (actionIdentifier == kNotificationDefaultActionIdentifier) {
            if (userText) return false;
        } else {
            const NotificationAction* action = nullptr;
            if (category) {
                for (const auto& a : category->actions) {
                    if (a.identifier == actionIdentifier) action = &a;
                }
            }
            if (!action || (userText && !action->textInput)) return false;
            // A text-input action always answers with text, if only an empty one.
            if (action->textInput && !userText) userText = std::string();
        }
        response = {*it, actionIdentifier, std::move(userText)};
        delivered_.erase(it);  // answering takes it out of the list, as on screen
    }
    // An unreported dismiss still removed the notification above and still returns true.
    if (report) {
        // The count rises when the delegate runs the completion, and only while Outcomes exists.
        std::weak_ptr<Outcomes> weak = outcomes_;
        respondToDelegate(response, [weak] {
            if (auto outcomes = weak.lock()) {
                std::lock_guard lock(outcomes->mutex);
                ++outcomes->completedResponses;
            }
        });
    }
    return true;
}

int MemoryUserNotificationCenter::completedResponses() const {
    std::lock_guard lock(outcomes_->mutex);
    return outcomes_->completedResponses;
}

std::vector<MemoryUserNotificationCenter::Presentation>
MemoryUserNotificationCenter::presentations() const {
    std::lock_guard lock(outcomes_->mutex);
    return outcomes_->presentations;
}

// --- centre operations ---

void MemoryUserNotificationCenter::requestAuthorizationImpl(
    AuthorizationOptions options, std::function<void(AuthorizationAnswer)> answer) {
    // Only a request made while NotDetermined prompts: it records the options and settles on
    // Authorized with those options or Denied with none. After setUserDecision(false), a request
    // answers false, and a second one prompts no more and answers false again. The answer is
    // called outside the lock.
    bool granted = false;
    {
        std::lock_guard lock(mutex_);
        if (status_ == AuthorizationStatus::NotDetermined) {
            prompts_.push_back(options);
            status_ = userGrants_ ? AuthorizationStatus::Authorized : AuthorizationStatus::Denied;
            granted_ = userGrants_ ? options : 0;
        }
        granted = status_ == AuthorizationStatus::Authorized ||
                  status_ == AuthorizationStatus::Provisional;
    }
    answer(granted);
}

NotificationSettings MemoryUserNotificationCenter::notificationSettingsImpl() {
    std::lock_guard lock(mutex_);
    return NotificationSettings::forAuthorization(status_, granted_);
}

Result<void> MemoryUserNotificationCenter::addNotificationRequestImpl(NotificationRequest request) {
    std::lock_guard lock(mutex_);
    auto it = std::find_if(pending_.begin(), pending_.end(), [&](const Pending& p) {
        return p.request.identifier == request.identifier;
    });
    // The replaced request's trigger counts too, so swapping a location trigger for a timed one
    // still reports a location change.
    bool location = std::holds_alternative<LocationTrigger>(request.trigger);
    if (it == pending_.end()) {
        // A new identifier goes to the end; a known one keeps its place in pending_.
        pending_.push_back({std::move(request)});
        armLocked(pending_.back());
    } else {
        location = location || std::holds_alternative<LocationTrigger>(it->request.trigger);
        it->request = std::move(request);
        armLocked(*it);  // a replaced time interval counts again from now
    }
    if (location) locationTriggersChanged();
    return {};
}

std::vector<NotificationRequest> MemoryUserNotificationCenter::pendingNotificationRequestsImpl() {
    std::lock_guard lock(mutex_);
    std::vector<NotificationRequest> requests;
    requests.reserve(pending_.size());
    for (const auto& pending : pending_) requests.push_back(pending.request);
    return requests;
}

std::vector<UserNotification> MemoryUserNotificationCenter::deliveredNotificationsImpl() {
    std::lock_guard lock(mutex_);
    return delivered_;
}

void MemoryUserNotificationCenter::removePendingImpl(
    const std::optional<std::vector<std::string>>& ids) {
    bool location = false;
    {
        std::lock_guard lock(mutex_);
        std::erase_if(pending_, [&](Pending& pending) {
            if (!listed(ids, pending.request.identifier)) return false;
            // Disarmed before erasing so its timer cannot deliver it later.
            disarmLocked(pending);
            location = location || std::holds_alternative<LocationTrigger>(pending.request.trigger);
            return true;
        });
    }
    if (location) locationTriggersChanged();
}

// Only pending location requests with a listed identifier fire; unknown ids are skipped. All share
// one wall time and are presented in the order of ids, after the lock is released. A non-repeating
// request leaves pending_, so naming it twice fires it once.
void MemoryUserNotificationCenter::fireLocationRequests(const std::vector<std::string>& ids) {
    std::vector<UserNotification> fired;
    {
        std::lock_guard lock(mutex_);
        const WallTime now = wallNowLocked();
        for (const auto& id : ids) {
            auto it = std::find_if(pending_.begin(), pending_.end(), [&](const Pending& p) {
                return p.request.identifier == id &&
                       std::holds_alternative<LocationTrigger>(p.request.trigger);
            });
            if (it == pending_.end()) continue;
            fired.push_back({it->request, now});
            deliverLocked(fired.back());
            if (!triggerRepeats(it->request.trigger)) pending_.erase(it);
        }
    }
    if (!fired.empty()) locationTriggersChanged();
    for (const auto& notification : fired) present(notification);
}

void MemoryUserNotificationCenter::removeDeliveredImpl(
    const std::optional<std::vector<std::string>>& ids) {
    std::lock_guard lock(mutex_);
    std::erase_if(delivered_, [&](const UserNotification& notification) {
        return listed(ids, notification.request.identifier);
    });
}

// --- firing ---

WallTime MemoryUserNotificationCenter::wallNowLocked() {
    // With clockBase_ taken at clock 10 s and the clock now at 25 s, this is wallBase_ plus 15 s,
    // cast to WallTime's resolution.
    return wallBase_ + std::chrono::duration_cast<WallTime::duration>(clock_.now() - clockBase_);
}

void MemoryUserNotificationCenter::armLocked(Pending& pending) {
    // Disarming first means a re-arm never leaves an older timer running.
    disarmLocked(pending);
    Duration delay{};
    if (const auto* interval = std::get_if<TimeIntervalTrigger>(&pending.request.trigger)) {
        // Fractional seconds are rounded to the nearest Duration tick.
        delay = std::chrono::round<Duration>(std::chrono::duration<double>(interval->seconds));
    } else if (const auto* calendar = std::get_if<CalendarTrigger>(&pending.request.trigger)) {
        const WallTime now = wallNowLocked();
        auto next = calendar->dateComponents.nextDateAfter(now, defaultTimeZone_);
        // After disarmLocked, arm is 0, so the request has no timer.
        if (!next) return;  // never matches: stays pending, as the page asked
        delay = std::chrono::duration_cast<Duration>(*next - now);
    } else {
        return;  // location triggers wait for the test
    }
    // Each arming gets its own number, carried into the timer, so fire() can tell a current timer
    // from one of an earlier arming.
    const std::uint64_t arm = nextArm_++;
    pending.arm = arm;
    pending.timer = clock_.after(
        delay, [this, identifier = pending.request.identifier, arm] { fire(identifier, arm); });
}

void MemoryUserNotificationCenter::disarmLocked(Pending& pending) {
    if (pending.arm == 0) return;
    clock_.cancel(pending.timer);
    pending.arm = 0;
    pending.timer = 0;
}

// Matches on both arm and identifier, so a timer whose request was replaced finds nothing.
void MemoryUserNotificationCenter::fire(const std::string& identifier, std::uint64_t arm) {
    UserNotification notification;
    {
        std::lock_guard lock(mutex_);
        auto it = std::find_if(pending_.begin(), pending_.end(), [&](const Pending& p) {
            return p.arm == arm && p.request.identifier == identifier;
        });
        if (it == pending_.end()) return;  // removed or replaced meanwhile
        notification = {it->request, wallNowLocked()};
        // A repeating request is re-armed from now: a 60 s interval fires at 60 s, 120 s and so
        // on.
        if (triggerRepeats(it->request.trigger)) {
            it->arm = 0;  // this timer has gone off: nothing to cancel
            armLocked(*it);
        } else {
            pending_.erase(it);
        }
        deliverLocked(notification);
    }
    present(notification);
}

// Keeps one delivered entry per identifier; a re-delivery moves it to the end.
void MemoryUserNotificationCenter::deliverLocked(const UserNotification& notification) {
    std::erase_if(delivered_, [&](const UserNotification& n) {
        return n.request.identifier == notification.request.identifier;
    });
    delivered_.push_back(notification);
}

// In the background the allowed options are recorded without asking the delegate. In front the
// delegate's choice is intersected with what settings allow, so an option the settings do not
// allow is dropped.
void MemoryUserNotificationCenter::present(const UserNotification& notification) {
    const PresentationOptions allowed = notificationSettingsImpl().allowedPresentation();
    std::weak_ptr<Outcomes> weak = outcomes_;
    if (application_.state() != ApplicationState::Active) {
        record(weak, notification, allowed);
        return;
    }
    const bool asked =
        presentToDelegate(notification, [weak, notification, allowed](PresentationOptions options) {
            record(weak, notification, options & allowed);
        });
    if (!asked) record(weak, notification, 0);  // in front without a delegate nothing shows
}

void MemoryUserNotificationCenter::record(const std::weak_ptr<Outcomes>& weak,
                                          const UserNotification& notification,
                                          PresentationOptions options) {
    auto outcomes = weak.lock();
    if (!outcomes) return;
    {
        std::lock_guard lock(outcomes->mutex);
        outcomes->presentations.push_back({notification.request.identifier, options});
    }
    const auto& badge = notification.request.content.badge;
    // The badge is set only when the options include Badge and the content carries a number.
    if (!(options & PresentationOption::Badge) || !badge) return;
    // The badge belongs to the main thread.
    auto apply = [weak, value = *badge] {
        if (auto o = weak.lock()) o->application->setIconBadgeNumber(value);
    };
    // Off the main thread the change is queued; the weak pointer makes a queued change do nothing
    // if Outcomes is gone.
    if (isMainThread()) {
        apply();
    } else {
        MainQueue::async(apply);
    }
}

}  // namespace brv::platform::memory
