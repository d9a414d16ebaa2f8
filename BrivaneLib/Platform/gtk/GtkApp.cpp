#include "GtkApp.h"

#include "LauncherEntry.h"

#include "../Platform.h"
#include "../VendorIdentifier.h"

#include <glib-unix.h>
#include <sys/utsname.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "../Log.h"
#include "../MainQueue.h"
#include "EventGate.h"
#include "GtkAppWindow.h"
#include "SourceId.h"

namespace brv::platform::gtk {
namespace {

std::string unquote(std::string value) {
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front()) {
        return value.substr(1, value.size() - 2);
    }
    return value;
}

}  // namespace

GtkApp::GtkApp(const std::string& bundleId)
    : applicationId_(applicationIdFor(bundleId)),
      desktopEntry_(Bundle::desktopEntryFileNameFor(bundleId)) {}

GtkApp::~GtkApp() {
    detachWindow();
}

std::string GtkApp::applicationIdFor(std::string_view bundleId) {
    // A readable part made of the id's elements ([A-Za-z0-9_-], none empty, none starting with a
    // digit), then a hash of the exact id: ids that read alike ("a b.c", "a_b.c") still get
    // application ids of their own, and a URL never goes to another bundle's running instance.
    std::string readable;
    std::string element;
    auto flush = [&] {
        if (element.empty()) return;
        if (element[0] >= '0' && element[0] <= '9') element.insert(element.begin(), '_');
        if (!readable.empty()) readable += '.';
        readable += element;
        element.clear();
    };
    for (char c : bundleId) {
        if (c == '.') {
            flush();
        } else if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                   c == '_' || c == '-') {
            element += c;
        } else {
            element += '_';
        }
    }
    flush();
    if (readable.empty()) readable = "App";
    GCharPtr digest(g_compute_checksum_for_data(
        G_CHECKSUM_SHA256, reinterpret_cast<const guchar*>(bundleId.data()), bundleId.size()));
    const std::string hash = "h" + std::string(digest.get()).substr(0, 16);
    constexpr std::size_t kMaxLength = 255;
    if (readable.size() > kMaxLength - hash.size() - 1) {
        readable.resize(kMaxLength - hash.size() - 1);
        while (!readable.empty() && readable.back() == '.') readable.pop_back();
    }
    std::string id = readable + "." + hash;
    if (!g_application_id_is_valid(id.c_str())) id = "org.brivane.App." + hash;
    return id;
}

std::optional<std::string> GtkApp::identifierForVendor() const {
    return vendorIdentifierFromMachineId(shared().mainBundle().bundleIdentifier());
}

std::string GtkApp::systemVersion() const {
    std::ifstream release("/etc/os-release");
    std::string line;
    while (std::getline(release, line)) {
        if (line.rfind("VERSION_ID=", 0) == 0) {
            std::string value = unquote(line.substr(11));
            if (!value.empty()) return value;
        }
    }
    struct utsname names {};
    if (uname(&names) == 0) return names.release;
    return {};
}

Rect GtkApp::screenBounds() const {
    if (GdkDisplay* display = gdk_display_get_default()) {
        GListModel* monitors = gdk_display_get_monitors(display);
        if (g_list_model_get_n_items(monitors) > 0) {
            GObjectPtr<GdkMonitor> monitor(GDK_MONITOR(g_list_model_get_item(monitors, 0)));
            GdkRectangle geometry{};
            gdk_monitor_get_geometry(monitor.get(), &geometry);
            if (geometry.width > 0 && geometry.height > 0) {
                return {0, 0, static_cast<double>(geometry.width),
                        static_cast<double>(geometry.height)};
            }
        }
    }
    return {0, 0, 1024, 768};
}

int GtkApp::run(ApplicationDelegate& delegate, const LaunchOptions& options) {
    assertMainThread("GtkApp::run");
    setDelegate(&delegate);
    options_ = &options;
    // One instance per bundle: a second start hands its URL to the running one (over D-Bus) and
    // ends; without a session bus every start runs on its own.
    app_ = GObjectPtr<GtkApplication>(
        gtk_application_new(applicationId_.c_str(), G_APPLICATION_HANDLES_OPEN));
    // Connections of this run: disconnected when it returns.
    std::vector<SignalConnection> connections;
    connections.push_back(connectSignal(
        app_.get(), "activate",
        [](GApplication*, gpointer self) { static_cast<GtkApp*>(self)->activate(); }, this));
    auto onOpen = [](GApplication*, GFile** files, gint count, const gchar*, gpointer self) {
        std::vector<std::string> urls;
        for (gint i = 0; i < count; ++i) {
            GCharPtr uri(g_file_get_uri(files[i]));
            if (uri) urls.emplace_back(uri.get());
        }
        static_cast<GtkApp*>(self)->open(urls);
    };
    connections.push_back(connectSignal(app_.get(), "open", onOpen, this));
    auto onSignal = guardedCallback([](gpointer self) -> gboolean {
        static_cast<GtkApp*>(self)->deliver(&GtkApp::terminate);
        return G_SOURCE_CONTINUE;
    });
    SourceId term(g_unix_signal_add(SIGTERM, onSignal, this));
    SourceId interrupt(g_unix_signal_add(SIGINT, onSignal, this));
    memoryMonitor_ = GObjectPtr<GMemoryMonitor>(g_memory_monitor_dup_default());
    if (memoryMonitor_) {
        connections.push_back(connectSignal(
            memoryMonitor_.get(), "low-memory-warning",
            [](GMemoryMonitor*, GMemoryMonitorWarningLevel, gpointer self) {
                static_cast<GtkApp*>(self)->deliver(&GtkApp::didReceiveMemoryWarning);
            },
            this));
    }
    running_ = true;
    // The URL travels as the command line's one file argument, so that a running instance gets it.
    std::string program = "brivane";
    std::vector<char*> argv{program.data()};
    std::string url = options.url.value_or("");
    if (!url.empty()) argv.push_back(url.data());
    argv.push_back(nullptr);
    if (!options.handOverNotice.empty() &&
        g_application_register(G_APPLICATION(app_.get()), nullptr, nullptr) &&
        g_application_get_is_remote(G_APPLICATION(app_.get()))) {
        // Another instance of the bundle runs: it gets the URL, and this start's own options
        // cannot reach it.
        std::fprintf(stderr, "%s\n", options.handOverNotice.c_str());
    }
    g_application_run(G_APPLICATION(app_.get()), static_cast<int>(argv.size() - 1), argv.data());
    running_ = false;
    connections.clear();
    memoryMonitor_.reset();
    detachWindow();
    app_.reset();
    options_ = nullptr;
    const int status = quitStatus_.value_or(0);
    quitStatus_.reset();
    terminating_ = false;
    launched_ = false;
    return status;
}

void GtkApp::activate() {
    // Activation can come again (the desktop asks for the application once more); launch once.
    if (launched_) {
        if (GtkAppWindow* window = followed()) gtk_window_present(window->gtkWindow());
        return;
    }
    launched_ = true;
    // Keeps running without a window until quit().
    g_application_hold(G_APPLICATION(app_.get()));
    ApplicationDelegate* launching = delegate();
    launching->didFinishLaunchingWithOptions(options_ ? *options_ : LaunchOptions{});
    if (auto* window = dynamic_cast<GtkAppWindow*>(launching->window())) followWindow(window);
    if (quitStatus_) {
        g_application_quit(G_APPLICATION(app_.get()));
        return;
    }
    // A launched application is active, as on a device; the window's focus rules from here on.
    if (state() != ApplicationState::Active) didBecomeActive();
    announceIconBadgeNumber();
}

void GtkApp::open(const std::vector<std::string>& urls) {
    // The first start with a URL is launched by its URL: launch first, then hand it over.
    activate();
    // Any process of the user can hand a URL to the running instance: only the schemes the
    // bundle declares for itself get through to the page.
    for (const auto& url : urls) {
        if (!shared().mainBundle().declaresSchemeOf(url)) {
            logf("Open URL refused, its scheme is not declared by the bundle: {}", url);
            continue;
        }
        EventGate::deliver([weak = std::weak_ptr<GtkApp*>(self_), url] {
            if (auto self = weak.lock()) (**self).openURL(url);
        });
    }
}

void GtkApp::deliver(void (GtkApp::*event)()) {
    // The application may be gone by the time a held-back event is replayed.
    EventGate::deliver([weak = std::weak_ptr<GtkApp*>(self_), event] {
        if (auto self = weak.lock()) ((**self).*event)();
    });
}

GtkAppWindow* GtkApp::followed() const {
    return windowAlive_.expired() ? nullptr : window_;
}

void GtkApp::followWindow(GtkAppWindow* window) {
    if (window && window == followed()) return;
    detachWindow();
    if (!window) return;
    window_ = window;
    windowAlive_ = window->lifetime();
    if (app_) gtk_window_set_application(window->gtkWindow(), app_.get());
    window->setStateListener([this] { deliver(&GtkApp::windowStateChanged); });
    window->setCloseListener([this] { deliver(&GtkApp::terminate); });
}

void GtkApp::detachWindow() {
    if (GtkAppWindow* window = followed()) {
        window->setStateListener(nullptr);
        window->setCloseListener(nullptr);
    }
    window_ = nullptr;
    windowAlive_.reset();
}

void GtkApp::windowStateChanged() {
    GtkAppWindow* window = followed();
    if (!window || terminating_) return;
    const bool shown = window->isShown();
    const bool active = window->isActive();
    if (!shown) {
        if (state() == ApplicationState::Active) willResignActive();
        if (state() != ApplicationState::Background) didEnterBackground();
        return;
    }
    if (state() == ApplicationState::Background) {
        willEnterForeground();
        if (active) didBecomeActive();
        return;
    }
    if (active && state() != ApplicationState::Active) {
        didBecomeActive();
    } else if (!active && state() == ApplicationState::Active) {
        willResignActive();
    }
}

void GtkApp::terminate() {
    if (terminating_) return;
    terminating_ = true;
    willTerminate();
    quit(0);
}

void GtkApp::quit(int status) {
    if (!quitStatus_) quitStatus_ = status;
    if (app_ && running_) g_application_quit(G_APPLICATION(app_.get()));
}

}  // namespace brv::platform::gtk

namespace brv::platform::gtk {

void GtkApp::iconBadgeNumberChanged(long badge) {
    emitLauncherEntryCount(desktopEntry_, badge);
}

}  // namespace brv::platform::gtk

namespace brv::platform::gtk {

unsigned GtkApp::inhibitSuspendImpl(const std::string& reason) {
    if (!app_) return 0;
    GtkAppWindow* window = followed();
    return gtk_application_inhibit(
        app_.get(), window ? window->gtkWindow() : nullptr,
        static_cast<GtkApplicationInhibitFlags>(GTK_APPLICATION_INHIBIT_SUSPEND |
                                                GTK_APPLICATION_INHIBIT_IDLE),
        reason.c_str());
}

void GtkApp::uninhibitSuspendImpl(unsigned cookie) {
    if (app_ && cookie != 0) gtk_application_uninhibit(app_.get(), cookie);
}

}  // namespace brv::platform::gtk
