#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test (unit tests and, under Xvfb, the
# end-to-end tests). Exits non-zero when any test fails.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
build=${BRIVANE_BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja ${BRIVANE_CMAKE_ARGS:-}
cmake --build "$build"
ctest --test-dir "$build" --output-on-failure --timeout 300 -j "$(nproc)"
