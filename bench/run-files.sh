#!/usr/bin/env bash
# The File service's figures: a 100 MiB file read by the page over brvfile: against the same
# file over file: (medians of alternating rounds, and the shell process's peak memory before and
# after), and a 10 MiB readAsArrayBuffer through the bridge against the same over brvfile:.
# Usage: bench/run-files.sh [BUILD_DIR]   (default build/; runs under Xvfb when there is no display)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cp -r "$root/bench/bundles/files" "$work/bundle"
mkdir -p "$work/bundle/www/js" "$work/home/Documents"
cp "$root/pagelib/brivane.js" "$work/bundle/www/js/"
head -c $((100 * 1024 * 1024)) /dev/urandom > "$work/bundle/www/big.bin"
cp "$work/bundle/www/big.bin" "$work/home/Documents/big.bin"
head -c $((10 * 1024 * 1024)) /dev/urandom > "$work/home/Documents/mid.bin"
log="$work/log"
"$root/tests/e2e/xvfb-run-test.sh" "$build/app/brivane" run "$work/bundle" --home "$work/home" \
  --exit-after 300 2>"$log" &
runner=$!
hwm() {  # peak resident size of the shell process itself, in MiB
  awk '/VmHWM/ { printf "%.0f", $2 / 1024 }' "/proc/$shell/status"
}
cpu() {  # CPU time of the shell process (all its threads) so far, in seconds
  awk -v hz="$(getconf CLK_TCK)" '{ printf "%.2f", ($14 + $15) / hz }' "/proc/$shell/stat"
}
until grep -q "BENCH mem-before" "$log"; do sleep 0.2; done
shell="$(pgrep -f -n "^$build/app/brivane run $work/bundle")"
before="$(hwm)"
cpuBefore="$(cpu)"
until grep -q "BENCH mem-after" "$log"; do sleep 0.2; done
after="$(hwm)"
cpuAfter="$(cpu)"
until grep -q "BENCH done" "$log"; do sleep 0.5; done
kill "$shell" 2>/dev/null || true
wait "$runner" 2>/dev/null || true
grep "^BENCH" "$log" | grep -v "mem-\|done"
echo "shell peak resident memory: ${before} MiB before the 100 MiB reads, ${after} MiB after"
echo "shell CPU time over the 100 MiB reads: $(awk -v a="$cpuAfter" -v b="$cpuBefore" 'BEGIN { printf "%.2f", a - b }') s"
