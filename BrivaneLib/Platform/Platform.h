#pragma once
// The platform: everything the host needs of the system, behind one object. A backend (gtk or
// memory) fills it; the host reaches it through shared().
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "AppHome.h"
#include "AppLauncher.h"
#include "Application.h"
#include "AudioPlayer.h"
#include "Bundle.h"
#include "Clock.h"
#include "CookieStore.h"
#include "Defaults.h"
#include "Geometry.h"
#include "ImagePicker.h"
#include "ImageView.h"
#include "LocationService.h"
#include "NotificationCenter.h"
#include "PhotoLibrary.h"
#include "PushMessagingClient.h"
#include "URLScheme.h"

namespace brv::platform {

class BrowserWindow;
class NetworkInfo;
class View;
class WebView;
class Window;
class UserNotificationCenter;

class Pasteboard {
public:
    virtual ~Pasteboard() = default;
    virtual std::optional<std::string> string() const = 0;
    // type: a content type such as "public.text"
    virtual void setString(const std::string& text, const std::string& type) = 0;
};

// The shared HTTP state: URL cache and cookie policy.
struct URLCacheConfig {
    std::size_t memoryCapacity = 0;
    std::size_t diskCapacity = 0;
    std::string diskPath;
};

class Platform {
public:
    virtual ~Platform();
    Platform(const Platform&) = delete;
    Platform& operator=(const Platform&) = delete;

    Bundle& mainBundle() { return bundle_; }
    AppHome& home() { return home_; }
    Defaults& defaults() { return defaults_; }
    NotificationCenter& notificationCenter() { return NotificationCenter::defaultCenter(); }
    // The push-messaging client; its state lives in Library/Push of the home.
    PushMessagingClient& pushMessagingClient() { return *push_; }

    virtual Clock& clock() = 0;
    virtual Application& application() = 0;
    virtual Pasteboard& pasteboard() = 0;
    virtual UserNotificationCenter& userNotificationCenter() = 0;
    // The device's location (main thread only).
    virtual LocationService& location() = 0;

    virtual std::unique_ptr<View> createView(Rect frame) = 0;
    virtual std::unique_ptr<ImageView> createImageView(Rect frame) = 0;
    virtual std::unique_ptr<ActivityIndicatorView> createActivityIndicator(
        ActivityIndicatorStyle style) = 0;
    // Reachability and radio technology of the device's network.
    virtual NetworkInfo& networkInfo() = 0;
    // The application's audio session, and a player of a sound file (none when the file cannot
    // be opened).
    AudioSession& audioSession() { return audioSession_; }
    virtual std::unique_ptr<AudioPlayer> createAudioPlayer(const std::filesystem::path& file) = 0;
    virtual std::unique_ptr<Window> createWindow(Rect frame) = 0;
    virtual std::unique_ptr<WebView> createWebView(Rect frame) = 0;
    // A secondary browser window over the application's window, not yet on screen; its web view
    // shares the application web view's network session (cookies, caches).
    virtual std::unique_ptr<BrowserWindow> createBrowserWindow(Size size) = 0;
    // Opening files in other applications.
    virtual AppLauncher& appLauncher() = 0;
    // Picking pictures and movies from the files, the photo library or a camera.
    virtual ImagePicker& imagePicker() = 0;
    // The photo library: a folder of assets in the home (Library/PhotoLibrary).
    PhotoLibrary& photoLibrary() { return photoLibrary_; }
    // The user agent a new web view reports to pages ("navigator.userAgent"). The base asks a
    // throw-away web view; a backend that knows it without starting a page overrides this.
    virtual std::string webViewUserAgent();
    // The agent every web view sends from its next load on, unless it has its own; none leaves
    // the web view's own (the host sets it at start-up and while the in-app browser opens).
    void setApplicationUserAgent(std::optional<std::string> agent) {
        applicationUserAgent_ = std::move(agent);
    }
    const std::optional<std::string>& applicationUserAgent() const { return applicationUserAgent_; }

    // Shared URL cache and cookie policy (0: always accept).
    virtual void setURLCache(const URLCacheConfig& config) { urlCache_ = config; }
    const URLCacheConfig& urlCache() const { return urlCache_; }
    virtual void removeAllCachedResponses() = 0;
    virtual void setCookieAcceptPolicy(int policy) { cookiePolicy_ = policy; }
    int cookieAcceptPolicy() const { return cookiePolicy_; }
    // Deletes the web views' cookies: all of them, or only those that last until the application
    // ends.
    virtual void deleteCookies(bool sessionOnly) = 0;
    // Gives memory the process no longer uses back to the system (a view controller's own
    // answer to a memory warning).
    virtual void releaseUnusedMemory() = 0;

    // The web views' cookies, for native HTTP requests (main thread).
    virtual CookieStore& cookieStore() = 0;

    // Hands a URL to whichever application the desktop opens it with; no answer comes back.
    virtual void openExternalURL(const std::string& url) = 0;

    // Serves a custom URL scheme to the web views from now on (replacing an earlier handler of
    // that scheme). The handler runs on the background pool.
    void registerURLScheme(const std::string& scheme, URLSchemeHandler handler) {
        urlSchemes_.add(scheme, std::move(handler));
        urlSchemeRegistered(scheme);
    }
    // A request for a registered scheme answered directly, on the calling thread (what a backend
    // does for the web view, and what tests call).
    URLSchemeResponse loadURLScheme(const URLSchemeRequest& request) const {
        return urlSchemes_.load(request);
    }

protected:
    // The backend hooks the scheme into its web views.
    virtual void urlSchemeRegistered(const std::string& /*scheme*/) {}
    // The defaults store lives in Library/Preferences/<bundle id>.plist of the home.
    Platform(Bundle bundle, const std::filesystem::path& homeRoot);

private:
    Bundle bundle_;
    AppHome home_;
    Defaults defaults_;
    URLCacheConfig urlCache_;
    AudioSession audioSession_;
    int cookiePolicy_ = 2;
    std::optional<std::string> applicationUserAgent_;
    URLSchemeRegistry urlSchemes_;
    PhotoLibrary photoLibrary_;
    std::unique_ptr<PushMessagingClient> push_;
};

// The installed platform. install() replaces it (tests install a fresh one per test).
Platform& shared();
bool hasShared();
void install(std::unique_ptr<Platform> platform);

}  // namespace brv::platform
