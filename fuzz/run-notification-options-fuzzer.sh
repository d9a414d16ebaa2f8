#!/usr/bin/env bash
# Builds the notification-options fuzzer in build-fuzz/ (as run-bridge-fuzzer.sh does) and runs
# it for the given number of seconds (default 300) on the seeds, keeping new inputs in
# build-fuzz/corpus/notification-options. Crashes are written to build-fuzz/ as crash-*.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-300}"
scripts/install-deps.sh
if ! dpkg -s clang libclang-rt-14-dev >/dev/null 2>&1; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq clang libclang-rt-14-dev
fi
cmake -S . -B build-fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DBRIVANE_FUZZ=ON \
  -DBRIVANE_BUILD_TESTS=OFF -DBRIVANE_BUILD_BENCH=OFF -DBRIVANE_BUILD_GTK=OFF >/dev/null
ninja -C build-fuzz -j2 brivane_fuzz_notification_options
mkdir -p build-fuzz/corpus/notification-options
export G_SLICE=always-malloc
cd build-fuzz
./fuzz/brivane_fuzz_notification_options -max_total_time="$seconds" -max_len=4096 -timeout=10 \
  corpus/notification-options ../fuzz/seeds/notification-options
