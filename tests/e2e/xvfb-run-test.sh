#!/usr/bin/env bash
# Runs a command that needs a display: as is when one is set, else under a private Xvfb server.
# A private D-Bus session keeps GTK and WebKit away from the user's own bus.
set -euo pipefail
export GTK_A11Y=none NO_AT_BRIDGE=1
cmd=("$@")
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  cmd=(xvfb-run -a -s "-screen 0 1280x800x24" "${cmd[@]}")
fi
if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ] && command -v dbus-run-session >/dev/null; then
  cmd=(dbus-run-session -- "${cmd[@]}")
fi
exec "${cmd[@]}"
