#pragma once
// The GTK backend's names for the shared GLib holders.
#include "Platform/GLibPtr.h"

namespace brv::platform::gtk {
using platform::connectSignal;
using platform::GCharPtr;
using platform::GErrorPtr;
using platform::GObjectPtr;
using platform::GVariantPtr;
using platform::out;
using platform::SignalConnection;
}  // namespace brv::platform::gtk
