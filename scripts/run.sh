#!/usr/bin/env bash
# Installs what is missing, builds the brivane program and runs a bundle with it:
#   scripts/run.sh [BUNDLE] [brivane run options...]     (BUNDLE defaults to examples/hello)
# Without a display it starts a private Xvfb server for the run.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
build=${BRIVANE_BUILD_DIR:-$root/build}
cmake -S "$root" -B "$build" -G Ninja ${BRIVANE_CMAKE_ARGS:-} >/dev/null
cmake --build "$build" --target brivane >/dev/null
# The first argument is the bundle unless it is an option (then the example runs).
bundle=$root/examples/hello
if [ $# -gt 0 ] && [ "${1#-}" = "$1" ]; then
  bundle=$1
  shift
fi
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1280x800x24" "$build/app/brivane" run "$bundle" "$@"
fi
exec "$build/app/brivane" run "$bundle" "$@"
