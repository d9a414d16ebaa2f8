/*
 * Builds the GTK platform. create checks for a display and opens the bundle before the private
 * constructor runs; the constructor wires the application, launcher, picker, location and
 * notifications, then sets up the web process extension and push messaging. Every web view and
 * browser window shares one WebKitNetworkSession, made on first use by networkSession, which
 * applies the stored cookie policy and refuses downloads. The cookie, cache and cookie-policy
 * methods all act on that session, creating it if needed. Members depend on declaration order:
 * location_ uses clock_ and application_, and userNotifications_ uses application_ and location_.
 */
#include "GtkPlatform.h"

#include <gtk/gtk.h>
#include <malloc.h>

#include "../Log.h"
#include "DesktopUserNotificationCenter.h"
#include "GtkAppWindow.h"
#include "GtkAudioPlayer.h"
#include "GtkBrowserWindow.h"
#include "GtkImageViews.h"
#include "GtkURLSchemes.h"
#include "GtkView.h"
#include "GtkWebView.h"

namespace brv::platform::gtk {
namespace {

// The shell's web views do not download (files reach the app through the transfer service): a
// link with a download attribute, or a response WebKit cannot show, would otherwise be saved into
// the user's folders without asking.
void refuseDownload(WebKitNetworkSession*, WebKitDownload* download, gpointer) {
    // The request may be absent; the log line then shows an empty URI.
    WebKitURIRequest* request = webkit_download_get_request(download);
    const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
    logf("Download refused: {}", uri ? uri : "");
    // Cancelled before WebKit picks a file for it; should it still ask, no file is given.
    g_signal_connect(download, "decide-destination",
                     G_CALLBACK(guardedCallback([](WebKitDownload* d, char*, gpointer) -> gboolean {
                         // Returning TRUE marks the signal as handled, so no other handler picks a
                         // destination.
                         webkit_download_cancel(d);
                         return TRUE;
                     })),
                     nullptr);
    // Cancelled at once, before WebKit asks for a destination.
    webkit_download_cancel(download);
}

}  // namespace

std::unique_ptr<GtkPlatform> GtkPlatform::create(const std::filesystem::path& bundle,
                                                 const std::filesystem::path& home) {
    // Unlike gtk_init, gtk_init_check returns false without a display instead of aborting, so
    // create can log and return none.
    if (!gtk_init_check()) {
        log("Cannot open a display");
        return nullptr;
    }
    auto opened = Bundle::open(bundle);
    if (!opened) {
        log(opened.error().message);
        return nullptr;
    }
    // The constructor is private, so std::make_unique cannot reach it and new is used directly.
    return std::unique_ptr<GtkPlatform>(new GtkPlatform(std::move(*opened), home));
}

// The launcher and picker get a lambda instead of a window because the application window exists
// only later; applicationWindow is asked each time and is null until the delegate has a
// GtkAppWindow.
GtkPlatform::GtkPlatform(Bundle bundle, const std::filesystem::path& home)
    : Platform(std::move(bundle), home),
      application_(mainBundle().bundleIdentifier()),
      launcher_([this] { return applicationWindow(); }),
      picker_([this] { return applicationWindow(); }, photoLibrary()),
      location_(clock_, defaults(), application_.applicationId()),
      userNotifications_(std::make_unique<DesktopUserNotificationCenter>(
          application_, location_, this->home().library() / "Notifications" / "pending.json",
          mainBundle().path() / "www", displayName())) {
    setUpWebProcessExtension();
    application_.keepIconBadgeNumberIn(defaults());
    const std::string bundleId = mainBundle().bundleIdentifier();
    // The push socket and the held-message file are both derived from the bundle identifier.
    pushMessagingClient().listenOn(PushMessagingClient::socketPathFor(bundleId));
    pushMessagingClient().setHeldMessagePath(PushMessagingClient::heldMessagePathFor(bundleId));
}

GtkPlatform::~GtkPlatform() = default;

WebKitNetworkSession* GtkPlatform::networkSession() {
    if (!session_) {
        // Inside the application's home, never the user's own WebKit folders. The data folder
        // keeps the pages' storage where it always was (the storage backup copies it from
        // there); the caches are out of every file system's reach.
        const auto data = this->home().library() / "WebKit";
        const auto cache = webEngineCaches(this->home().root());
        std::error_code ec;
        // Errors are ignored: WebKit is given the paths either way.
        std::filesystem::create_directories(data, ec);
        std::filesystem::create_directories(cache, ec);
        session_ = GObjectPtr<WebKitNetworkSession>(
            webkit_network_session_new(data.c_str(), cache.c_str()));
        // The stored policy is applied when the session is made, so a policy set before the first
        // web view still takes effect.
        webkit_cookie_manager_set_accept_policy(
            webkit_network_session_get_cookie_manager(session_.get()),
            static_cast<WebKitCookieAcceptPolicy>(cookieAcceptPolicy()));
        g_signal_connect(session_.get(), "download-started",
                         G_CALLBACK(guardedCallback(callable<&refuseDownload>)), nullptr);
    }
    return session_.get();
}

std::unique_ptr<View> GtkPlatform::createView(Rect frame) {
    return std::make_unique<GtkView>(frame);
}

std::unique_ptr<ImageView> GtkPlatform::createImageView(Rect frame) {
    return std::make_unique<GtkImageView>(frame);
}

std::unique_ptr<ActivityIndicatorView> GtkPlatform::createActivityIndicator(
    ActivityIndicatorStyle style) {
    return std::make_unique<GtkActivityIndicator>(style);
}

NetworkInfo& GtkPlatform::networkInfo() {
    // Created on first call, as the header says.
    if (!networkInfo_) networkInfo_ = std::make_unique<GtkNetworkInfo>();
    return *networkInfo_;
}

std::unique_ptr<AudioPlayer> GtkPlatform::createAudioPlayer(const std::filesystem::path& file) {
    std::error_code ec;
    // A missing file or a directory gives none, so GtkAudioPlayer is only built for an existing
    // regular file.
    if (!std::filesystem::is_regular_file(file, ec)) return nullptr;
    return std::make_unique<GtkAudioPlayer>(file);
}

std::unique_ptr<Window> GtkPlatform::createWindow(Rect frame) {
    auto window = std::make_unique<GtkAppWindow>(frame);
    // Titled like the application's icon would be.
    gtk_window_set_title(window->gtkWindow(), displayName().c_str());
    return window;
}

std::string GtkPlatform::displayName() {
    // CFBundleDisplayName first, then CFBundleName, then the identifier; empty strings are
    // skipped. Example: an empty display name and a name of "Notes" give "Notes".
    for (const char* key : {"CFBundleDisplayName", "CFBundleName"}) {
        const auto* value = mainBundle().objectForInfoDictionaryKey(key);
        if (value && value->is_string() && !value->as_string().empty()) {
            return std::string(value->as_string());
        }
    }
    return mainBundle().bundleIdentifier();
}

std::unique_ptr<WebView> GtkPlatform::createWebView(Rect frame) {
    return std::make_unique<GtkWebView>(frame, networkSession());
}

void GtkPlatform::urlSchemeRegistered(const std::string& scheme) {
    registerWebKitURLScheme(scheme);
}

GtkWindow* GtkPlatform::applicationWindow() {
    auto* delegate = application_.delegate();
    // The cast gives null when the delegate's window is not a GtkAppWindow.
    auto* window = delegate ? dynamic_cast<GtkAppWindow*>(delegate->window()) : nullptr;
    return window ? window->gtkWindow() : nullptr;
}

std::unique_ptr<BrowserWindow> GtkPlatform::createBrowserWindow(Size size) {
    // As large as the application's window, which it stays above.
    GtkWindow* parent = applicationWindow();
    // A parent's default size replaces the requested one; unset sizes (zero or less) keep the
    // request. Example: a parent of 1280 by 800 gives 1280 by 800, then both are clamped to
    // kMaxDefaultSize.
    if (parent) {
        int width = 0, height = 0;
        gtk_window_get_default_size(parent, &width, &height);
        if (width > 0 && height > 0) {
            size = {static_cast<double>(width), static_cast<double>(height)};
        }
    }
    size.width = std::min(size.width, GtkAppWindow::kMaxDefaultSize.width);
    size.height = std::min(size.height, GtkAppWindow::kMaxDefaultSize.height);
    return std::make_unique<GtkBrowserWindow>(
        size,
        std::make_unique<GtkWebView>(Rect{0, 0, size.width, size.height}, networkSession(),
                                     FileURLAccess::ConfinedOnly),
        parent);
}

void GtkPlatform::deleteCookies(bool sessionOnly) {
    WebKitNetworkSession* session = networkSession();
    // A timespan of 0 clears cookies of every age.
    if (!sessionOnly) {
        webkit_website_data_manager_clear(webkit_network_session_get_website_data_manager(session),
                                          WEBKIT_WEBSITE_DATA_COOKIES, 0, nullptr, nullptr,
                                          nullptr);
        return;
    }
    // Cookies without an expiry date last only as long as the application.
    WebKitCookieManager* cookies = webkit_network_session_get_cookie_manager(session);
    // Asynchronous: session cookies are deleted after this call returns.
    webkit_cookie_manager_get_all_cookies(
        cookies, nullptr, guardedCallback([](GObject* source, GAsyncResult* result, gpointer) {
            auto* manager = WEBKIT_COOKIE_MANAGER(source);
            GList* all = webkit_cookie_manager_get_all_cookies_finish(manager, result, nullptr);
            for (GList* item = all; item; item = item->next) {
                auto* cookie = static_cast<SoupCookie*>(item->data);
                // A cookie with no expiry date is a session cookie and is deleted; dated cookies
                // stay.
                if (!soup_cookie_get_expires(cookie)) {
                    webkit_cookie_manager_delete_cookie(manager, cookie, nullptr, nullptr, nullptr);
                }
            }
            // The caller owns the list and its cookies, so both are freed after the deletions are
            // started.
            g_list_free_full(all, reinterpret_cast<GDestroyNotify>(soup_cookie_free));
        }),
        nullptr);
}

void GtkPlatform::releaseUnusedMemory() {
    // Freed heap pages go back to the system; the web processes handle their own warnings.
    malloc_trim(0);
}

std::string GtkPlatform::webViewUserAgent() {
    return GtkWebView::defaultUserAgent();
}

void GtkPlatform::setURLCache(const URLCacheConfig& config) {
    Platform::setURLCache(config);
    // WebKit sizes its caches itself; a cache of no capacity means no caching at all.
    const bool none = config.memoryCapacity == 0 && config.diskCapacity == 0;
    webkit_web_context_set_cache_model(
        webkit_web_context_get_default(),
        none ? WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER : WEBKIT_CACHE_MODEL_WEB_BROWSER);
}

void GtkPlatform::removeAllCachedResponses() {
    WebKitWebsiteDataManager* data =
        webkit_network_session_get_website_data_manager(networkSession());
    // Only memory and disk caches are cleared; cookies and page storage stay. A timespan of 0
    // covers every age.
    webkit_website_data_manager_clear(
        data,
        static_cast<WebKitWebsiteDataTypes>(WEBKIT_WEBSITE_DATA_MEMORY_CACHE |
                                            WEBKIT_WEBSITE_DATA_DISK_CACHE),
        0, nullptr, guardedCallback([](GObject* source, GAsyncResult* result, gpointer) {
            GErrorPtr error;
            if (!webkit_website_data_manager_clear_finish(WEBKIT_WEBSITE_DATA_MANAGER(source),
                                                          result, out(error))) {
                logf("Could not clear the web caches: {}", error ? error->message : "");
            }
        }),
        nullptr);
}

void GtkPlatform::setCookieAcceptPolicy(int policy) {
    Platform::setCookieAcceptPolicy(policy);
    // The numbering is the same: 0 always, 1 never, 2 only from the main document's domain.
    if (policy < 0 || policy > 2) return;
    webkit_cookie_manager_set_accept_policy(
        webkit_network_session_get_cookie_manager(networkSession()),
        static_cast<WebKitCookieAcceptPolicy>(policy));
}

}  // namespace brv::platform::gtk

namespace brv::platform::gtk {

void GtkPlatform::openExternalURL(const std::string& url) {
    // The URL is copied to the heap because the callback runs after this call returns; the
    // callback takes ownership and deletes it.
    auto* copy = new std::string(url);
    g_app_info_launch_default_for_uri_async(
        url.c_str(), nullptr, nullptr,
        guardedCallback([](GObject*, GAsyncResult* result, gpointer data) {
            std::unique_ptr<std::string> url(static_cast<std::string*>(data));
            GErrorPtr error;
            if (!g_app_info_launch_default_for_uri_finish(result, out(error))) {
                logf("Cannot open {}: {}", *url, error ? error->message : "unknown error");
            }
        }),
        copy);
}

}  // namespace brv::platform::gtk
