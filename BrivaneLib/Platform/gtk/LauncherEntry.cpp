/*
 * Sends the launcher badge as a one-shot Update signal on the session bus. It connects, builds the
 * application URI and an object path from that URI, and packs the count and its visibility into a
 * property dictionary. It then emits without waiting for any listener.
 */
#include "LauncherEntry.h"

#include <gio/gio.h>

#include "GObjectPtr.h"

namespace brv::platform::gtk {

void emitLauncherEntryCount(const std::string& desktopId, long count) {
    GObjectPtr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
    // When the session bus cannot be reached, the badge is simply not sent, and no error is
    // reported to the caller.
    if (!bus) return;
    const std::string uri = "application://" + desktopId;
    // The object path only needs to be stable per application.
    const std::string path =
        "/com/canonical/unity/launcherentry/" + std::to_string(g_str_hash(uri.c_str()));
    GVariantBuilder properties;
    g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&properties, "{sv}", "count",
                          g_variant_new_int64(static_cast<gint64>(count)));
    // The count is always sent; visibility alone hides it. For example, 3 gives visible true,
    // while 0 or -2 give visible false.
    g_variant_builder_add(&properties, "{sv}", "count-visible", g_variant_new_boolean(count > 0));
    g_dbus_connection_emit_signal(bus.get(), nullptr, path.c_str(),
                                  "com.canonical.Unity.LauncherEntry", "Update",
                                  g_variant_new("(sa{sv})", uri.c_str(), &properties), nullptr);
}

}  // namespace brv::platform::gtk
