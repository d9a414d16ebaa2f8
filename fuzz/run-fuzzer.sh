#!/usr/bin/env bash
# Builds one libFuzzer target (clang, AddressSanitizer and UBSan) in build-fuzz/ and runs it for
# the given number of seconds on fuzz/seeds/NAME, keeping new inputs in build-fuzz/corpus/NAME.
# Crashes are written to build-fuzz/ as crash-*.
# Usage: fuzz/run-fuzzer.sh TARGET NAME SECONDS [libFuzzer options...]
set -euo pipefail
cd "$(dirname "$0")/.."
target="$1" name="$2" seconds="$3"
shift 3
scripts/install-deps.sh
# clang with its libFuzzer and sanitizer runtimes, on top of the project's own packages.
if ! dpkg -s clang libclang-rt-14-dev >/dev/null 2>&1; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq clang libclang-rt-14-dev
fi
cmake -S . -B build-fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DBRIVANE_FUZZ=ON \
  -DBRIVANE_BUILD_TESTS=OFF -DBRIVANE_BUILD_BENCH=OFF -DBRIVANE_BUILD_GTK=OFF >/dev/null
ninja -C build-fuzz -j2 "$target"
mkdir -p "build-fuzz/corpus/$name"
export G_SLICE=always-malloc
cd build-fuzz
"./fuzz/$target" -max_total_time="$seconds" "$@" "corpus/$name" "../fuzz/seeds/$name"
