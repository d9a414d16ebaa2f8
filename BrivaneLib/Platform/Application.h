#pragma once
// The application object: its delegate, its state and life events. Each event posts its
// notification on the default notification centre (on the main thread).
#include <any>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <boost/json/object.hpp>

#include "BackgroundTasks.h"
#include "Geometry.h"

namespace brv::platform {

class Defaults;
class Window;

inline constexpr std::string_view kApplicationWillTerminateNotification =
    "ApplicationWillTerminateNotification";
inline constexpr std::string_view kApplicationWillResignActiveNotification =
    "ApplicationWillResignActiveNotification";
inline constexpr std::string_view kApplicationDidBecomeActiveNotification =
    "ApplicationDidBecomeActiveNotification";
inline constexpr std::string_view kApplicationWillEnterForegroundNotification =
    "ApplicationWillEnterForegroundNotification";
inline constexpr std::string_view kApplicationDidEnterBackgroundNotification =
    "ApplicationDidEnterBackgroundNotification";
inline constexpr std::string_view kApplicationDidReceiveMemoryWarningNotification =
    "ApplicationDidReceiveMemoryWarningNotification";

// Posted when the user's locale changes.
inline constexpr std::string_view kCurrentLocaleDidChangeNotification =
    "CurrentLocaleDidChangeNotification";

struct LaunchOptions {
    std::optional<std::string> url;  // a URL the application was started with
    std::optional<boost::json::object> remoteNotification;  // a push payload that started it
    // Written to standard error when the start only hands its URL to a running instance (what
    // of this start the running one cannot honour); empty for none.
    std::string handOverNotice;
};

class ApplicationDelegate {
public:
    virtual ~ApplicationDelegate() = default;
    virtual bool didFinishLaunchingWithOptions(const LaunchOptions& options) = 0;
    virtual bool openURL(const std::optional<std::string>& /*url*/,
                         const std::optional<std::string>& /*sourceApplication*/,
                         const std::any& /*annotation*/) {
        return false;
    }
    virtual unsigned supportedInterfaceOrientationsForWindow(Window* /*window*/) { return 30; }
    virtual void applicationDidReceiveMemoryWarning() {}
    virtual Window* window() const { return nullptr; }
};

enum class ApplicationState : int { Active = 0, Inactive = 1, Background = 2 };

class Application {
public:
    virtual ~Application() = default;

    ApplicationDelegate* delegate() const { return delegate_; }
    void setDelegate(ApplicationDelegate* delegate) { delegate_ = delegate; }
    ApplicationState state() const { return state_; }

    // Life events, delivered by the backend (or a test): each updates the state and posts its
    // notification; a memory warning also reaches the delegate and the root controller.
    void willResignActive();
    void didBecomeActive();
    void willEnterForeground();
    void didEnterBackground();
    void willTerminate();
    void didReceiveMemoryWarning();
    // A URL handed to the application by the desktop.
    bool openURL(const std::string& url, const std::optional<std::string>& sourceApplication = {},
                 const std::any& annotation = {});

    // Work to finish before the application stops, each with an expiry handler.
    BackgroundTaskId beginBackgroundTask(std::function<void()> expirationHandler) {
        return backgroundTasks_->begin(std::move(expirationHandler));
    }
    void endBackgroundTask(BackgroundTaskId id) { backgroundTasks_->end(id); }
    // Shared so that background work can end its task after the application object is gone.
    const std::shared_ptr<BackgroundTasks>& backgroundTasks() const { return backgroundTasks_; }

    // Keeps the session from suspending or going idle until uninhibited. The cookie is 0 when the
    // desktop refused; holds are counted either way.
    unsigned inhibitSuspend(const std::string& reason) {
        ++suspendInhibitions_;
        return inhibitSuspendImpl(reason);
    }
    void uninhibitSuspend(unsigned cookie) {
        if (suspendInhibitions_ > 0) --suspendInhibitions_;
        uninhibitSuspendImpl(cookie);
    }
    int suspendInhibitions() const { return suspendInhibitions_; }

    // The number on the application's icon (0: none); read and set on the main thread. Setting
    // shows it where the desktop has a badge, and keeps it in the badge store when there is one.
    long iconBadgeNumber() const { return badge_; }
    void setIconBadgeNumber(long badge);
    // Keeps the badge number in the defaults store from now on, starting from the number the
    // last run left there. Called once by the platform as it is made.
    void keepIconBadgeNumberIn(Defaults& store);
    // Shows the kept number again: docks forget it when the program ends (done at launch).
    void announceIconBadgeNumber();

    virtual std::string systemVersion() const = 0;
    // The hardware model identifier (the machine field of uname on Linux).
    virtual std::string model() const;
    // An identifier of this application on this device, when the device offers one.
    virtual std::optional<std::string> identifierForVendor() const = 0;
    // Whether the device can run applications in the background.
    virtual std::optional<bool> multitaskingSupported() const = 0;
    virtual Rect screenBounds() const = 0;
    // Starts the application: the delegate's launch handler runs, then the event loop (if any)
    // until quit(). Returns the exit status.
    virtual int run(ApplicationDelegate& delegate, const LaunchOptions& options) = 0;
    virtual void quit(int status) = 0;

protected:
    // Shows the badge where the desktop has one (main thread).
    virtual void iconBadgeNumberChanged(long /*badge*/) {}
    virtual unsigned inhibitSuspendImpl(const std::string& /*reason*/) { return 0; }
    virtual void uninhibitSuspendImpl(unsigned /*cookie*/) {}

private:
    ApplicationDelegate* delegate_ = nullptr;
    ApplicationState state_ = ApplicationState::Inactive;
    long badge_ = 0;
    int suspendInhibitions_ = 0;
    Defaults* badgeStore_ = nullptr;
    std::shared_ptr<BackgroundTasks> backgroundTasks_ = std::make_shared<BackgroundTasks>();
};

}  // namespace brv::platform
