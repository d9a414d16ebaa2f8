#!/usr/bin/env bash
# Builds the bridge fuzzer (clang, libFuzzer, AddressSanitizer and UBSan) in build-fuzz/ and runs
# it for the given number of seconds (default 300) on the seeds, keeping new inputs in
# build-fuzz/corpus/bridge. Crashes are written to build-fuzz/ as crash-*.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-300}"
scripts/install-deps.sh
# clang with its libFuzzer and sanitizer runtimes, on top of the project's own packages.
if ! dpkg -s clang libclang-rt-14-dev >/dev/null 2>&1; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq clang libclang-rt-14-dev
fi
cmake -S . -B build-fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DBRIVANE_FUZZ=ON \
  -DBRIVANE_BUILD_TESTS=OFF -DBRIVANE_BUILD_BENCH=OFF -DBRIVANE_BUILD_GTK=OFF >/dev/null
ninja -C build-fuzz -j2 brivane_fuzz_bridge
mkdir -p build-fuzz/corpus/bridge
export G_SLICE=always-malloc
cd build-fuzz
./fuzz/brivane_fuzz_bridge -max_total_time="$seconds" -max_len=20000 -timeout=10 -rss_limit_mb=4096 \
  -dict=../fuzz/bridge.dict corpus/bridge ../fuzz/seeds/bridge
