/*
 * Holds the application object's shared behaviour. Each life event sets the state and posts its
 * notification with the application as its object. The badge number lives in badge_ and is
 * mirrored to an optional defaults store. Memory warnings and handed-over URLs go to the delegate.
 */
#include "Application.h"

#include <sys/utsname.h>

#include "Defaults.h"
#include "MainQueue.h"
#include "NotificationCenter.h"
#include "ViewController.h"
#include "Window.h"

namespace brv::platform {
namespace {
void postApp(std::string_view name, const Application* app) {
    NotificationCenter::defaultCenter().post(std::string(name), app);
}
// Where the badge number is kept between runs.
constexpr std::string_view kIconBadgeNumberKey = "BRVApplicationIconBadgeNumber";
}  // namespace

// The store is written and flushed before the desktop is told, so a crash right after still keeps
// the new number.
void Application::setIconBadgeNumber(long badge) {
    assertMainThread("Application::setIconBadgeNumber");
    badge_ = badge;
    if (badgeStore_) {
        badgeStore_->setObject(kIconBadgeNumberKey, static_cast<std::int64_t>(badge));
        badgeStore_->flush();
    }
    iconBadgeNumberChanged(badge);
}

void Application::keepIconBadgeNumberIn(Defaults& store) {
    badgeStore_ = &store;
    // A missing value, or one that is not an int64, leaves badge_ unchanged.
    if (auto kept = store.objectForKey(kIconBadgeNumberKey); kept && kept->is_int64()) {
        badge_ = static_cast<long>(kept->get_int64());
    }
}

void Application::announceIconBadgeNumber() {
    // 0 means no badge, so there is nothing to show.
    if (badge_ != 0) iconBadgeNumberChanged(badge_);
}

void Application::willResignActive() {
    state_ = ApplicationState::Inactive;
    postApp(kApplicationWillResignActiveNotification, this);
}

void Application::didBecomeActive() {
    state_ = ApplicationState::Active;
    postApp(kApplicationDidBecomeActiveNotification, this);
}

// Entering the foreground leaves the state Inactive; didBecomeActive later makes it Active.
void Application::willEnterForeground() {
    state_ = ApplicationState::Inactive;
    postApp(kApplicationWillEnterForegroundNotification, this);
}

void Application::didEnterBackground() {
    state_ = ApplicationState::Background;
    postApp(kApplicationDidEnterBackgroundNotification, this);
}

// Termination posts its notification but leaves the state as it was.
void Application::willTerminate() {
    postApp(kApplicationWillTerminateNotification, this);
}

// The delegate is told first, then the window's root controller, then observers. With no delegate,
// only the notification goes out.
void Application::didReceiveMemoryWarning() {
    if (delegate_) {
        delegate_->applicationDidReceiveMemoryWarning();
        if (Window* window = delegate_->window()) {
            if (ViewController* root = window->rootViewController()) {
                root->didReceiveMemoryWarning();
            }
        }
    }
    postApp(kApplicationDidReceiveMemoryWarningNotification, this);
}

std::string Application::model() const {
    utsname names{};
    // When uname fails the model is an empty string.
    return uname(&names) == 0 ? std::string(names.machine) : std::string();
}

bool Application::openURL(const std::string& url, const std::optional<std::string>& source,
                          const std::any& annotation) {
    // Without a delegate the URL is refused.
    return delegate_ && delegate_->openURL(url, source, annotation);
}

}  // namespace brv::platform
