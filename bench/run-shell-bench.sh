#!/usr/bin/env bash
# Runs the echo benchmark bundle in the real program and prints its figures:
#   bench/run-shell-bench.sh [--small] [BUILD_DIR]
# --small runs every measure once at a tiny size (a smoke run for CI; its figures mean nothing).
# Start-up times count from just before the process is started; memory is the sum of the peak
# resident sizes (VmHWM) of the program and every process below it (WebKit's web and network
# processes), read once the page has finished.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
query="n=2000&batch=1000&mb=1,10"
if [ "${1:-}" = "--small" ]; then query="n=20&batch=10&mb=0.01"; shift; fi
build=${1:-$root/build}
program="$build/bench/brivane-bench"
[ -x "$program" ] || { echo "no $program: build the brivane-bench target first" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -r "$root/bench/bundles/echo" "$work/bundle"
mkdir -p "$work/bundle/www/js"
cp "$root/examples/hello/www/js/brivane.js" "$work/bundle/www/js/"
sed -i "s|__QUERY__|${query//&/\\&amp;}|" "$work/bundle/config.xml"
mkfifo "$work/log"

tree_peak_kb() {  # sum of VmHWM over a process and its descendants
    local total=0 pid kb
    for pid in $(descendants "$1"); do
        kb=$(awk '/^VmHWM:/ {print $2}' "/proc/$pid/status" 2>/dev/null || true)
        total=$((total + ${kb:-0}))
    done
    echo "$total"
}
descendants() {
    echo "$1"
    local child
    for child in $(cat /proc/"$1"/task/*/children 2>/dev/null); do descendants "$child"; done
}

ms_since() { echo $((($(date +%s%N) - $1) / 1000000)); }

start=$(date +%s%N)
"$program" run "$work/bundle" --home "$work/home" --exit-after 120 >"$work/log" 2>&1 &
pid=$!
status=1
while IFS= read -r line; do
    case "$line" in
        "Finished load of: "*) [ -n "${loaded:-}" ] || { loaded=1; echo "startup_first_page_ms $(ms_since "$start")"; } ;;
        "BENCH deviceready") echo "startup_deviceready_ms $(ms_since "$start")" ;;
        "BENCH done")
            echo "peak_rss_tree_kb $(tree_peak_kb "$pid")"
            status=0
            kill "$pid" 2>/dev/null || true
            ;;
        "BENCH "*WRONG*) echo "${line#BENCH }"; wrong=1 ;;
        "BENCH "*) echo "${line#BENCH }" ;;
    esac
done <"$work/log"
wait "$pid" 2>/dev/null || true
[ "$status" -eq 0 ] || { echo "the benchmark page did not finish" >&2; exit 1; }
[ -z "${wrong:-}" ] || { echo "an echo came back wrong" >&2; exit 1; }
