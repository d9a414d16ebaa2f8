/*
 * Combines three optional system sources into network status. GNetworkMonitor gives availability
 * and connectivity; a NetworkManager proxy follows the primary active connection to tell whether
 * it is mobile; a ModemManager object manager reports the modems' access technologies. Signal
 * handlers funnel into reachabilityChanged, which calls every scheduled Reachability, or
 * radioChanged, which posts a notification. Each Reachability holds a reference to this object,
 * lists itself in scheduled_ and reads flags back through currentFlags, so it must not outlive the
 * GtkNetworkInfo that made it.
 */
#include "GtkNetworkInfo.h"

#include <algorithm>
#include <string>

#include "../MainQueue.h"
#include "../NotificationCenter.h"

namespace brv::platform::gtk {
namespace {

constexpr const char* kNetworkManager = "org.freedesktop.NetworkManager";
constexpr const char* kModemManager = "org.freedesktop.ModemManager1";
constexpr const char* kModemInterface = "org.freedesktop.ModemManager1.Modem";

// The error is collected and dropped: a failed connection gives an empty pointer, which every
// caller treats as the service being absent.
GObjectPtr<GDBusProxy> systemProxy(const char* name, const char* path, const char* interface) {
    GErrorPtr error;
    // No auto-start: a missing service is simply absent, and the proxy follows it appearing.
    return GObjectPtr<GDBusProxy>(
        g_dbus_proxy_new_for_bus_sync(G_BUS_TYPE_SYSTEM, G_DBUS_PROXY_FLAGS_DO_NOT_AUTO_START,
                                      nullptr, name, path, interface, nullptr, out(error)));
}

// Reads only the proxy's cache, so no bus call happens here. Object paths are accepted alongside
// strings because PrimaryConnection is an object path; any other type, or a missing proxy or
// property, gives an empty string.
std::string stringProperty(GDBusProxy* proxy, const char* name) {
    if (!proxy) return {};
    GVariantPtr value(g_dbus_proxy_get_cached_property(proxy, name));
    if (!value || (!g_variant_is_of_type(value.get(), G_VARIANT_TYPE_STRING) &&
                   !g_variant_is_of_type(value.get(), G_VARIANT_TYPE_OBJECT_PATH))) {
        return {};
    }
    return g_variant_get_string(value.get(), nullptr);
}

}  // namespace

// The reachability handle: it keeps only a callback and context and calls them when its
// GtkNetworkInfo reports a change.
class GtkNetworkInfo::Reachability : public NetworkReachability {
public:
    explicit Reachability(GtkNetworkInfo& info) : info_(info) {}
    ~Reachability() override { unschedule(); }
    std::optional<unsigned> flags() const override { return info_.currentFlags(); }
    bool setCallback(Callback callback, void* context) override {
        callback_ = callback;
        context_ = context;
        return true;
    }
    // Scheduling twice adds the pointer only once, so each change calls the callback once.
    bool schedule() override {
        if (std::find(info_.scheduled_.begin(), info_.scheduled_.end(), this) ==
            info_.scheduled_.end()) {
            info_.scheduled_.push_back(this);
        }
        return true;
    }
    // The destructor unschedules too, so the info never calls a reachability that has been
    // destroyed.
    void unschedule() override { std::erase(info_.scheduled_, this); }
    void changed() {
        if (callback_) callback_(context_);
    }

private:
    GtkNetworkInfo& info_;
    Callback callback_ = nullptr;
    void* context_ = nullptr;
};

// GIO hands out the default monitor without transferring ownership, so ref takes a reference of
// its own instead of adopting it.
GtkNetworkInfo::GtkNetworkInfo()
    : monitor_(GObjectPtr<GNetworkMonitor>::ref(g_network_monitor_get_default())) {
    if (monitor_) {
        signals_.push_back(connectSignal(
            monitor_.get(), "network-changed",
            [](GNetworkMonitor*, gboolean, gpointer self) {
                static_cast<GtkNetworkInfo*>(self)->reachabilityChanged();
            },
            this));
    }
    connectNetworkManager();
    GErrorPtr error;
    // An empty modems_ makes currentRadioAccessTechnology return none.
    modems_ = GObjectPtr<GDBusObjectManager>(g_dbus_object_manager_client_new_for_bus_sync(
        G_BUS_TYPE_SYSTEM, G_DBUS_OBJECT_MANAGER_CLIENT_FLAGS_DO_NOT_AUTO_START, kModemManager,
        "/org/freedesktop/ModemManager1", nullptr, nullptr, nullptr, nullptr, out(error)));
    if (modems_) {
        // Added modems, removed modems and property changes all just post the notification; the
        // technology itself is read again on demand.
        auto onObject = [](GDBusObjectManager*, GDBusObject*, gpointer self) {
            static_cast<GtkNetworkInfo*>(self)->radioChanged();
        };
        signals_.push_back(connectSignal(modems_.get(), "object-added", onObject, this));
        signals_.push_back(connectSignal(modems_.get(), "object-removed", onObject, this));
        signals_.push_back(connectSignal(
            modems_.get(), "interface-proxy-properties-changed",
            [](GDBusObjectManagerClient*, GDBusObjectProxy*, GDBusProxy*, GVariant*,
               const gchar* const*,
               gpointer self) { static_cast<GtkNetworkInfo*>(self)->radioChanged(); },
            this));
    }
}

GtkNetworkInfo::~GtkNetworkInfo() = default;

void GtkNetworkInfo::connectNetworkManager() {
    manager_ = systemProxy(kNetworkManager, "/org/freedesktop/NetworkManager", kNetworkManager);
    if (!manager_) return;
    // A NetworkManager property change may replace PrimaryConnection, so the primary proxy is
    // re-followed before scheduled reachabilities are told.
    auto onChange = [](GDBusProxy*, GVariant*, const gchar* const*, gpointer self) {
        auto* info = static_cast<GtkNetworkInfo*>(self);
        info->followPrimaryConnection();
        info->reachabilityChanged();
    };
    signals_.push_back(connectSignal(manager_.get(), "g-properties-changed", onChange, this));
    // When NetworkManager starts or stops, its name owner changes and the cached properties with
    // it, so the same re-follow and notification run.
    signals_.push_back(connectSignal(
        manager_.get(), "notify::g-name-owner",
        [](GObject*, GParamSpec*, gpointer self) {
            auto* info = static_cast<GtkNetworkInfo*>(self);
            info->followPrimaryConnection();
            info->reachabilityChanged();
        },
        this));
    // Picks up the primary connection that already exists when the proxy is made.
    followPrimaryConnection();
}

void GtkNetworkInfo::followPrimaryConnection() {
    const std::string path = stringProperty(manager_.get(), "PrimaryConnection");
    const char* current = primary_ ? g_dbus_proxy_get_object_path(primary_.get()) : nullptr;
    // The same path keeps the existing proxy and its signal; any other result drops both first.
    if (current && path == current) return;
    primarySignal_.disconnect();
    primary_.reset();
    // NetworkManager uses "/" for no primary connection; that, an empty or malformed path leaves
    // primary_ empty, so its Type reads empty and the connection counts as not mobile.
    if (path.empty() || path == "/" || !g_variant_is_object_path(path.c_str())) return;
    primary_ = systemProxy(kNetworkManager, path.c_str(),
                           "org.freedesktop.NetworkManager.Connection.Active");
    if (primary_) {
        // A change on the active connection, such as its Type, can change the flags.
        primarySignal_ = connectSignal(
            primary_.get(), "g-properties-changed",
            [](GDBusProxy*, GVariant*, const gchar* const*, gpointer self) {
                static_cast<GtkNetworkInfo*>(self)->reachabilityChanged();
            },
            this);
    }
}

std::optional<unsigned> GtkNetworkInfo::currentFlags() const {
    if (!monitor_) return std::nullopt;
    const bool available = g_network_monitor_get_network_available(monitor_.get());
    // The connectivity enum is passed as a plain int; without a primary connection the Type string
    // is empty.
    const int connectivity = static_cast<int>(g_network_monitor_get_connectivity(monitor_.get()));
    return reachabilityFlagsFor(available, connectivity,
                                isMobileConnectionType(stringProperty(primary_.get(), "Type")));
}

std::optional<RadioAccessTechnology> GtkNetworkInfo::currentRadioAccessTechnology() {
    if (!modems_) return std::nullopt;
    std::optional<RadioAccessTechnology> best;
    const GObjectListPtr objects(g_dbus_object_manager_get_objects(modems_.get()));
    // The first modem with a uint32 AccessTechnologies value decides and later ones are skipped; a
    // modem without the property does not stop the search. Example: modem A has no cached mask,
    // modem B has one, so B's mask is used.
    for (GList* it = objects.get(); it; it = it->next) {
        GObjectPtr<GDBusInterface> modem(
            g_dbus_object_get_interface(G_DBUS_OBJECT(it->data), kModemInterface));
        if (!modem || best) continue;
        GVariantPtr mask(
            g_dbus_proxy_get_cached_property(G_DBUS_PROXY(modem.get()), "AccessTechnologies"));
        if (mask && g_variant_is_of_type(mask.get(), G_VARIANT_TYPE_UINT32)) {
            best = radioAccessTechnologyFromModemManager(g_variant_get_uint32(mask.get()));
        }
    }
    return best;
}

std::unique_ptr<NetworkReachability> GtkNetworkInfo::reachabilityForInternetConnection() {
    if (!monitor_) return nullptr;
    return std::make_unique<Reachability>(*this);
}

void GtkNetworkInfo::reachabilityChanged() {
    // Iterating a copy keeps the loop valid while callbacks change scheduled_; checking the live
    // list skips any reachability unscheduled earlier in the same pass.
    auto scheduled = scheduled_;
    for (auto* reachability : scheduled) {
        // A callback may unschedule others.
        if (std::find(scheduled_.begin(), scheduled_.end(), reachability) != scheduled_.end()) {
            reachability->changed();
        }
    }
}

// The notification carries no value; listeners query currentRadioAccessTechnology again.
void GtkNetworkInfo::radioChanged() {
    NotificationCenter::defaultCenter().post(
        std::string(kRadioAccessTechnologyDidChangeNotification));
}

}  // namespace brv::platform::gtk
