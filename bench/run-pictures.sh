#!/usr/bin/env bash
# The camera's picture pipeline beside the command-line tools, on the same 12-megapixel JPEG
# (4032x3024, EXIF orientation 6): turn upright, fit into 1000x1000, encode as JPEG at quality 80.
# Needs vipsthumbnail (libvips-tools), convert (imagemagick) and hyperfine; benchmarks only.
# Usage: bench/run-pictures.sh [BUILD_DIR]   (default build-bench, a Release build)
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build-bench}"
if [ ! -x "$build/bench/brivane_bench_pictures" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$build" -j2 --target brivane_bench_pictures
fi
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
BRIVANE_BENCH_PICTURE="$work/in.jpg" "$build/bench/brivane_bench_pictures" \
  --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
hyperfine --warmup 1 --runs 5 \
  "vipsthumbnail $work/in.jpg --size 1000x1000 -o $work/vips.jpg[Q=80]" \
  "convert $work/in.jpg -auto-orient -resize 1000x1000 -quality 80 $work/im.jpg"
