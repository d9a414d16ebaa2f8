#pragma once
// The application's badge on desktop launchers (docks and panels that follow the
// com.canonical.Unity.LauncherEntry signal on the session bus).
#include <string>

namespace brv::platform::gtk {

// Announces the count for the launcher of desktopId ("brivane-org.example.App.desktop"); a count
// of 0 or below hides it.
void emitLauncherEntryCount(const std::string& desktopId, long count);

}  // namespace brv::platform::gtk
