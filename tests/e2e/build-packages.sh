#!/usr/bin/env bash
# Builds the packages once for the package tests: brivane's own (CPack) and a created app's
# (brivane package), both unpacked into one root folder as an installation would lay them out.
# usage: build-packages.sh BUILD-DIR BRIVANE OUT-DIR
set -euo pipefail
build=$1 program=$2 out=$3
rm -rf "$out"
mkdir -p "$out/root"
cpack --config "$build/CPackConfig.cmake" -G DEB -B "$out/cpack" >/dev/null
"$program" create "$out/app" --id org.example.packaged --name "Packaged App" >/dev/null
"$program" package "$out/app" --output "$out"
for deb in "$out"/cpack/*.deb "$out"/*.deb; do
  dpkg-deb -x "$deb" "$out/root"
done
