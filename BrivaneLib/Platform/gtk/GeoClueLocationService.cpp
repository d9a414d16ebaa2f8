/*
 * Finds the device's position through a chain of asynchronous D-Bus calls on the system bus: get
 * the bus, ask GeoClue's manager for a client, learn GeoClue's current unique name, subscribe to
 * the client's LocationUpdated signal, set DesktopId and the accuracy level, then Start. Each step
 * runs from the previous step's reply, and every call or signal carries the run number it was made
 * in, so anything arriving after a stop, a restart or destruction is dropped. Each update fetches
 * the location object's properties and delivers them as a fix. A failure anywhere goes through
 * unavailable, which tries the fixed position before failing.
 */
#include "GeoClueLocationService.h"

#include <cfloat>
#include <chrono>

#include "../Log.h"

namespace brv::platform::gtk {
namespace {

constexpr const char* kGeoClue = "org.freedesktop.GeoClue2";
constexpr const char* kManagerPath = "/org/freedesktop/GeoClue2/Manager";
constexpr const char* kManager = "org.freedesktop.GeoClue2.Manager";
constexpr const char* kClient = "org.freedesktop.GeoClue2.Client";
constexpr const char* kLocation = "org.freedesktop.GeoClue2.Location";
constexpr const char* kProperties = "org.freedesktop.DBus.Properties";
constexpr const char* kFixedKey = "BrivaneFixedLocation";
constexpr guint32 kAccuracyExact = 8;  // GeoClue's GCLUE_ACCURACY_LEVEL_EXACT
constexpr int kCallTimeout = 25000;    // milliseconds; GeoClue may start on demand

// Heap context of one callback: a weak handle to self_ (it expires when the service is destroyed)
// and the run it was made in.
struct CallData {
    std::weak_ptr<GeoClueLocationService*> service;
    std::uint64_t run = 0;
    std::function<void(GVariant*, GError*)> reply;
};

}  // namespace

GeoClueLocationService::GeoClueLocationService(Clock& clock, Defaults& defaults,
                                               std::string desktopId)
    : LocationService(clock),
      defaults_(defaults),
      desktopId_(std::move(desktopId)),
      self_(std::make_shared<GeoClueLocationService*>(this)) {}

// Ending the run here makes any reply still in flight find a newer run, or an expired handle, and
// return without touching the object.
GeoClueLocationService::~GeoClueLocationService() {
    endRun();
}

std::optional<LocationFix> GeoClueLocationService::fixFromProperties(GVariant* properties) {
    double latitude = 0;
    double longitude = 0;
    if (!g_variant_lookup(properties, "Latitude", "d", &latitude) ||
        !g_variant_lookup(properties, "Longitude", "d", &longitude)) {
        return std::nullopt;
    }
    // Accuracy stays 0 and the timestamp stays the time of reading when GeoClue leaves those
    // properties out.
    LocationFix fix{latitude, longitude, std::nullopt, 0, std::chrono::system_clock::now()};
    g_variant_lookup(properties, "Accuracy", "d", &fix.accuracy);
    // Starting at -DBL_MAX means a missing Altitude and GeoClue's "unknown" both leave the
    // altitude empty.
    double altitude = -DBL_MAX;
    if (g_variant_lookup(properties, "Altitude", "d", &altitude) && altitude != -DBL_MAX) {
        fix.altitude = altitude;
    }
    guint64 seconds = 0;
    guint64 micros = 0;
    // GeoClue's (seconds, microseconds) pair counts from WallTime's zero point; for example (100,
    // 500000) gives 100.5 s after it.
    if (g_variant_lookup(properties, "Timestamp", "(tt)", &seconds, &micros)) {
        fix.timestamp =
            WallTime{} + std::chrono::duration_cast<WallTime::duration>(
                             std::chrono::seconds(seconds) + std::chrono::microseconds(micros));
    }
    return fix;
}

void GeoClueLocationService::call(const char* destination, const char* path, const char* interface,
                                  const char* method, GVariant* parameters,
                                  const GVariantType* replyType, Reply reply) {
    // Freed by the reply callback through its unique_ptr, whichever way the callback returns.
    auto* data = new CallData{self_, run_, std::move(reply)};
    g_dbus_connection_call(
        bus_.get(), destination, path, interface, method, parameters, replyType,
        G_DBUS_CALL_FLAGS_NONE, kCallTimeout, nullptr,
        guardedCallback([](GObject* source, GAsyncResult* result, gpointer user) {
            std::unique_ptr<CallData> data(static_cast<CallData*>(user));
            GErrorPtr error;
            GVariantPtr reply(
                g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, out(error)));
            auto self = data->service.lock();
            // Both checks are needed: the object may be gone (the handle expired), or it may live
            // on in a later run that must not see this answer.
            if (!self || (*self)->run_ != data->run) return;  // that run has ended
            data->reply(reply.get(), error.get());
        }),
        data);
}

void GeoClueLocationService::startUpdates() {
    // A new run number; replies and signals of the previous run no longer match and are ignored.
    ++run_;
    // The bus from an earlier run is reused, so the chain goes straight to GetClient, but from a
    // later turn, and only if no stop or restart changed the run meanwhile.
    if (bus_) {
        // Still inside start: the chain answers from later turns only.
        later([run = run_](LocationService& s) {
            auto& self = static_cast<GeoClueLocationService&>(s);
            if (self.run_ == run) self.connected();
        });
        return;
    }
    // No reply function: this callback does its own work, since the bus must be stored before
    // connected() can call anything.
    auto* data = new CallData{self_, run_, nullptr};
    g_bus_get(G_BUS_TYPE_SYSTEM, nullptr,
              guardedCallback([](GObject*, GAsyncResult* result, gpointer user) {
                  std::unique_ptr<CallData> data(static_cast<CallData*>(user));
                  GErrorPtr error;
                  GObjectPtr<GDBusConnection> bus(g_bus_get_finish(result, out(error)));
                  auto self = data->service.lock();
                  if (!self || (*self)->run_ != data->run) return;
                  if (!bus) {
                      (*self)->unavailable({LocationErrorCode::Unavailable,
                                            std::string("No system bus: ") +
                                                (error ? error->message : "unknown error")});
                      return;
                  }
                  (*self)->bus_ = std::move(bus);
                  (*self)->connected();
              }),
              data);
}

void GeoClueLocationService::connected() {
    call(kGeoClue, kManagerPath, kManager, "GetClient", nullptr, G_VARIANT_TYPE("(o)"),
         [this](GVariant* reply, GError* error) {
             if (!reply) {
                 // A refusal by the bus is reported as Denied; any other failure, such as GeoClue
                 // not starting, as Unavailable.
                 const bool denied =
                     g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_ACCESS_DENIED);
                 unavailable({denied ? LocationErrorCode::Denied : LocationErrorCode::Unavailable,
                              std::string("GeoClue: ") + (error ? error->message : "no answer")});
                 return;
             }
             const gchar* path = nullptr;
             g_variant_get(reply, "(&o)", &path);
             gotClient(path);
         });
}

void GeoClueLocationService::gotClient(const std::string& path) {
    // Kept for the signal filter, the property calls and the Stop in endRun.
    client_ = path;
    // Fixes are believed only from the name that owns GeoClue now.
    call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetNameOwner",
         g_variant_new("(s)", kGeoClue), G_VARIANT_TYPE("(s)"),
         [this](GVariant* reply, GError* error) {
             if (!reply) {
                 unavailable({LocationErrorCode::Unavailable,
                              std::string("GeoClue: ") + (error ? error->message : "no owner")});
                 return;
             }
             const gchar* owner = nullptr;
             g_variant_get(reply, "(&s)", &owner);
             owner_ = owner;
             // Unlike a call's context, this one belongs to the subscription and is freed by its
             // destroy function when endRun unsubscribes.
             auto* data = new CallData{self_, run_, nullptr};
             subscription_ = g_dbus_connection_signal_subscribe(
                 bus_.get(), owner_.c_str(), kClient, "LocationUpdated", client_.c_str(), nullptr,
                 G_DBUS_SIGNAL_FLAGS_NONE,
                 guardedCallback([](GDBusConnection*, const gchar* sender, const gchar* path,
                                    const gchar*, const gchar*, GVariant* parameters,
                                    gpointer user) {
                     auto* data = static_cast<CallData*>(user);
                     auto self = data->service.lock();
                     if (!self || (*self)->run_ != data->run) return;
                     GeoClueLocationService& s = **self;
                     // Signals from another sender, for another client or with unexpected
                     // arguments are ignored; the second object path is the new location.
                     if (s.owner_ != sender || s.client_ != path ||
                         !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(oo)"))) {
                         return;
                     }
                     const gchar* now = nullptr;
                     g_variant_get(parameters, "(&o&o)", nullptr, &now);
                     s.locationUpdated(now);
                 }),
                 data, [](gpointer user) { delete static_cast<CallData*>(user); });
             // The reply is not examined: configuration goes on whether or not DesktopId was
             // accepted.
             call(kGeoClue, client_.c_str(), kProperties, "Set",
                  g_variant_new("(ssv)", kClient, "DesktopId",
                                g_variant_new_string(desktopId_.c_str())),
                  nullptr, [this](GVariant*, GError*) { configured(); });
         });
}

void GeoClueLocationService::configured() {
    call(kGeoClue, client_.c_str(), kProperties, "Set",
         g_variant_new("(ssv)", kClient, "RequestedAccuracyLevel",
                       g_variant_new_uint32(kAccuracyExact)),
         nullptr, [this](GVariant*, GError*) {
             // Set before Start answers, so a stop that comes while Start is in flight still sends
             // Stop.
             started_ = true;  // from here on, ending the run stops the client
             call(kGeoClue, client_.c_str(), kClient, "Start", nullptr, nullptr,
                  [this](GVariant* reply, GError* error) {
                      if (!reply) {
                          // A refused Start counts as Denied, whatever the error was.
                          unavailable({LocationErrorCode::Denied,
                                       std::string("GeoClue: ") +
                                           (error ? error->message : "not started")});
                          return;
                      }
                  });
         });
}

void GeoClueLocationService::locationUpdated(const std::string& path) {
    call(owner_.c_str(), path.c_str(), kProperties, "GetAll", g_variant_new("(s)", kLocation),
         G_VARIANT_TYPE("(a{sv})"), [this](GVariant* reply, GError*) {
             if (!reply) return;  // that location is gone already; the next one follows
             GVariantPtr properties(g_variant_get_child_value(reply, 0));
             // Nothing is delivered when the location object lacks latitude or longitude.
             if (auto fix = fixFromProperties(properties.get())) deliver(*fix);
         });
}

// Only reached through the chain's failures; the fixed position, when set and parseable, is
// delivered instead of the error.
void GeoClueLocationService::unavailable(const Error& error) {
    const auto fixed = defaults_.stringForKey(kFixedKey);
    if (fixed) {
        if (auto fix = parseFixedLocation(*fixed, std::chrono::system_clock::now())) {
            deliver(*fix);
            return;
        }
        // A value that does not parse is logged and then the original GeoClue error is reported.
        logf("Location: {} is not \"latitude,longitude[,altitude[,accuracy]]\"", kFixedKey);
    }
    // Also reached directly when the defaults hold no fixed position.
    fail(error);
}

void GeoClueLocationService::stopUpdates() {
    endRun();
}

void GeoClueLocationService::endRun() {
    // Bumping the run is what cancels everything pending; the rest undoes what this run set up
    // with GeoClue.
    ++run_;
    if (bus_ && subscription_) g_dbus_connection_signal_unsubscribe(bus_.get(), subscription_);
    subscription_ = 0;
    if (bus_ && started_) {
        // Sent without waiting for an answer, since the run is already over; the bus is kept for
        // the next start.
        g_dbus_connection_call(bus_.get(), kGeoClue, client_.c_str(), kClient, "Stop", nullptr,
                               nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
    }
    started_ = false;
    owner_.clear();
    client_.clear();
}

}  // namespace brv::platform::gtk
