#pragma once
// The Linux platform: GTK 4 windows and views, WebKitGTK web views sharing one network session
// kept in the application home, GLib timers, the display's clipboard.
#include <webkit/webkit.h>

#include <filesystem>
#include <memory>

#include "../Platform.h"
#include "../UserNotificationCenter.h"
#include "GObjectPtr.h"
#include "GeoClueLocationService.h"
#include "GtkApp.h"
#include "GtkAppLauncher.h"
#include "GtkClock.h"
#include "GtkCookieStore.h"
#include "GtkImagePicker.h"
#include "GtkNetworkInfo.h"
#include "GtkPasteboard.h"

namespace brv::platform::gtk {

class GtkPlatform : public Platform {
public:
    // Opens the display and the bundle; none (with a log line) when either fails.
    static std::unique_ptr<GtkPlatform> create(const std::filesystem::path& bundle,
                                               const std::filesystem::path& home);
    ~GtkPlatform() override;

    GtkClock& clock() override { return clock_; }
    GtkApp& application() override { return application_; }
    GtkPasteboard& pasteboard() override { return pasteboard_; }
    UserNotificationCenter& userNotificationCenter() override { return *userNotifications_; }
    GeoClueLocationService& location() override { return location_; }

    std::unique_ptr<View> createView(Rect frame) override;
    std::unique_ptr<ImageView> createImageView(Rect frame) override;
    std::unique_ptr<ActivityIndicatorView> createActivityIndicator(
        ActivityIndicatorStyle style) override;
    // Made on first use: the system bus is only asked once a page wants the network status.
    NetworkInfo& networkInfo() override;
    std::unique_ptr<AudioPlayer> createAudioPlayer(const std::filesystem::path& file) override;
    // A GtkAppWindow.
    std::unique_ptr<Window> createWindow(Rect frame) override;
    // A GtkWebView on the shared network session.
    std::unique_ptr<WebView> createWebView(Rect frame) override;
    // A GtkBrowserWindow over the application's window, on the shared network session.
    std::unique_ptr<BrowserWindow> createBrowserWindow(Size size) override;
    GtkAppLauncher& appLauncher() override { return launcher_; }
    // The shared network session's cookies.
    GtkCookieStore& cookieStore() override { return cookies_; }
    GtkImagePicker& imagePicker() override { return picker_; }
    void deleteCookies(bool sessionOnly) override;
    // WebKit's own default, read from fresh settings: no web process is started for it.
    std::string webViewUserAgent() override;

    void setURLCache(const URLCacheConfig& config) override;
    void removeAllCachedResponses() override;
    void releaseUnusedMemory() override;
    void setCookieAcceptPolicy(int policy) override;
    // The desktop's default handler for the URL's scheme opens it; failures are logged.
    void openExternalURL(const std::string& url) override;

    // The web views' network session: data in Library/WebKit, caches in Library/Caches/WebKit.
    WebKitNetworkSession* networkSession();

    // The application's own window, once there is one.
    GtkWindow* applicationWindow();

protected:
    void urlSchemeRegistered(const std::string& scheme) override;

private:
    // The bundle's display name, else its identifier.
    std::string displayName();
    GtkPlatform(Bundle bundle, const std::filesystem::path& home);

    GtkClock clock_;
    GtkApp application_;
    GtkPasteboard pasteboard_;
    GtkAppLauncher launcher_;
    GtkImagePicker picker_;
    GeoClueLocationService location_;
    std::unique_ptr<UserNotificationCenter> userNotifications_;
    GObjectPtr<WebKitNetworkSession> session_;
    std::unique_ptr<GtkNetworkInfo> networkInfo_;
    GtkCookieStore cookies_{
        [this] { return webkit_network_session_get_cookie_manager(networkSession()); }};
};

}  // namespace brv::platform::gtk
