#!/usr/bin/env bash
# The whole benchmark suite in one run, the shell side by side with the bare web view, printed as
# one table of medians and ratios against the targets:
#   bench/run-suite.sh [--rounds K] [--small] [--no-build] [BUILD_DIR]
# By default it configures and builds a Release build in build-bench/ and runs K = 5 rounds;
# each round runs the floor program, the shell on its default engine and the shell on the
# pipelined engine (BRVWKWebViewEngine) one after the other (the order turns from round to
# round), after one unmeasured warm-up run of each. --small runs everything once at a tiny size,
# without warm-up runs or pauses: a smoke run that fails when a benchmark breaks or prints no
# rows; its figures mean nothing. --help prints this.
# Without a display it runs itself under a private Xvfb server.
#
# Both programs are timed from just before their process is started to their first
# "Finished load of:" line. Memory is the sum of the peak resident sizes (VmHWM) of the program
# and every process below it (WebKit's web and network processes), read when the page says
# "BENCH memory": after the round trips, before the shell's payload echoes.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

usage() { sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'; }
for arg in "$@"; do
    case "$arg" in -h | --help) usage; exit 0 ;; esac
done

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    exec "$root/tests/e2e/xvfb-run-test.sh" "$0" "$@"
fi

rounds=5 small="" build_it=1 build=""
while [ $# -gt 0 ]; do
    case "$1" in
        --rounds) rounds=$2; shift 2 ;;
        --small) small=1; rounds=1; shift ;;
        --no-build) build_it=""; shift ;;
        -*) echo "unknown option $1" >&2; usage >&2; exit 2 ;;
        *) build=$1; shift ;;
    esac
done
build=${build:-$root/build-bench}

if [ -n "$build_it" ]; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBRIVANE_BUILD_TESTS=OFF \
        >/dev/null
    cmake --build "$build" --target brivane-bench brivane-floor brivane_bench_bridge >/dev/null
fi

if [ -n "$small" ]; then
    query="n=20&batch=10&mb=0.01&pause=0" evaluations=20
else
    query="n=2000&batch=1000&mb=1,10" evaluations=2000
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -r "$root/bench/bundles/echo" "$work/bundle"
mkdir -p "$work/bundle/www/js"
cp "$root/pagelib/brivane.js" "$work/bundle/www/js/"
sed -i "s|__QUERY__|${query//&/\\&amp;}|" "$work/bundle/config.xml"
# ---- The pipelined engine: the same bundle asking for it ----
cp -r "$work/bundle" "$work/bundle_wk"
sed -i 's|<widget \([^>]*\)>|&\n    <preference name="BrivaneWebViewEngine" value="BRVWKWebViewEngine"/>|' \
    "$work/bundle_wk/config.xml"
# ---- end of the pipelined engine ----
results="$work/results"

descendants() {
    echo "$1"
    local child
    for child in $(cat /proc/"$1"/task/*/children 2>/dev/null); do descendants "$child"; done
}
tree_peak_kb() {
    local total=0 pid kb
    for pid in $(descendants "$1"); do
        kb=$(awk '/^VmHWM:/ {print $2}' "/proc/$pid/status" 2>/dev/null || true)
        total=$((total + ${kb:-0}))
    done
    echo "$total"
}
field() {  # field NAME "text with NAME=value" -> value
    local rest=${2#*"$1"=}
    echo "${rest%% *}"
}

# measure SIDE ROUND COMMAND...: runs one program and appends "SIDE ROUND measure value" lines.
measure() {
    local side=$1 round=$2 line start pid watchdog loaded="" finished="" log
    log="$work/log.$side.$round"
    shift 2
    mkfifo "$log"
    # Each program keeps its data and caches in its own folders of the run: its warm-up run is a
    # first start, its rounds start warm.
    local own="$work/${side%_*script}"
    start=$(date +%s%N)
    XDG_DATA_HOME="$own/data" XDG_CACHE_HOME="$own/cache" XDG_CONFIG_HOME="$own/config" \
        "$@" >"$log" 2>&1 &
    pid=$!
    # A program that never finishes its page fails the run instead of holding it up. The watchdog
    # ends within a second of the program and holds none of the script's output open (a sleeping
    # child left behind kept a caller reading that output, such as ctest, waiting for minutes).
    (
        for _ in $(seq 180); do
            sleep 1
            kill -0 "$pid" 2>/dev/null || exit 0
        done
        kill "$pid" 2>/dev/null
    ) >/dev/null 2>&1 &
    watchdog=$!
    while IFS= read -r line; do
        case "$line" in
            "Finished load of: "*)
                [ -n "$loaded" ] || echo "$side $round first_page_ms $((($(date +%s%N) - start) / 1000000))"
                loaded=1 ;;
            "BENCH deviceready") echo "$side $round deviceready_ms $((($(date +%s%N) - start) / 1000000))" ;;
            "BENCH memory") echo "$side $round peak_mb $(($(tree_peak_kb "$pid") / 1024))" ;;
            "BENCH sequential "* | "BENCH evaluate "*) echo "$side $round per_call_us $(field per_call_us "$line")" ;;
            "BENCH batch "*) echo "$side $round batch_ms $(field ms "$line")" ;;
            "BENCH payload "*WRONG*) echo "an echo came back wrong: $line" >&2; kill "$pid"; exit 1 ;;
            "BENCH payload "*) echo "$side $round payload_$(field bytes "$line")_ms $(field ms "$line")" ;;
            "BENCH done") finished=1; kill "$pid" 2>/dev/null || true ;;
        esac
    done <"$log" >>"$results"
    wait "$pid" 2>/dev/null || true
    kill "$watchdog" 2>/dev/null || true
    rm -f "$log"
    [ -n "$finished" ] || { echo "$side did not finish its page" >&2; exit 1; }
}

floor() {
    measure floor "$1" "$build/bench/brivane-floor" "$work/bundle/www/index.html" "$evaluations"
    # The same web view evaluating the script the shell evaluates for each result.
    measure floor_callbackscript "$1" "$build/bench/brivane-floor" "$work/bundle/www/index.html" \
        "$evaluations" --callback-script
    # ... and the pipelined engine's batch script for one result.
    measure floor_batchscript "$1" "$build/bench/brivane-floor" "$work/bundle/www/index.html" \
        "$evaluations" --batch-script
}
shell() {
    measure shell "$1" "$build/bench/brivane-bench" run "$work/bundle" --home "$work/shell/home" \
        --exit-after 120
}
shell_wk() {
    measure shell_wk "$1" "$build/bench/brivane-bench" run "$work/bundle_wk" \
        --home "$work/shell_wk/home" --exit-after 120
}

if [ -z "$small" ]; then
    floor warmup
    shell warmup
    shell_wk warmup
fi
for round in $(seq 1 "$rounds"); do
    case $((round % 3)) in
        1) floor "$round"; shell "$round"; shell_wk "$round" ;;
        2) shell "$round"; shell_wk "$round"; floor "$round" ;;
        0) shell_wk "$round"; floor "$round"; shell "$round" ;;
    esac
done

# The reference parser and ours on the same batch text, medians of 5 repetitions.
bench_args=(--benchmark_filter='Parse1000CommandBatch' --benchmark_format=csv)
if [ -n "$small" ]; then bench_args+=(--benchmark_min_time=0); else
    bench_args+=(--benchmark_repetitions=5 --benchmark_report_aggregates_only=true)
fi
G_SLICE=always-malloc "$build/bench/brivane_bench_bridge" "${bench_args[@]}" 2>/dev/null |
    awk -F, -v small="$small" '
        $1 ~ /Parse1000CommandBatch/ && (small || $1 ~ /_median"?$/) {
            side = ($1 ~ /Reference/) ? "reference" : "ours"
            printf "%s 0 parse_mb_s %.0f\n", side, $6 / 1e6
        }' >>"$results"

median() {  # median SIDE MEASURE: of the rounds; of the warm-up run for the sides "<side>@warmup"
    local side=${1%@warmup} warmup=""
    [ "$side" = "$1" ] || warmup=1
    awk -v side="$side" -v m="$2" -v warmup="$warmup" \
        '$1 == side && ($2 == "warmup") == (warmup != "") && $3 == m { print $4 }' "$results" |
        sort -n | awk '{ v[NR] = $1 } END { if (NR) print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
row() {  # row LABEL UNIT FLOOR_SIDE FLOOR_MEASURE SHELL_SIDE SHELL_MEASURE [TARGET]
    local a b
    a=$(median "$3" "$4")
    b=$(median "$5" "$6")
    [ -n "$a" ] && [ -n "$b" ] || { echo "no figures for $1" >&2; exit 1; }
    awk -v label="$1" -v unit="$2" -v a="$a" -v b="$b" -v target="${7:-}" 'BEGIN {
        ratio = b / a; op = substr(target, 1, 2); limit = substr(target, 3) + 0
        met = (op == "<=") ? (ratio <= limit) : (ratio >= limit)
        printf "| %s | %g %s | %g %s | %.2f | %s | %s |\n", label, a, unit, b, unit, ratio,
               target == "" ? "" : (op == "<=" ? "≤ " : "≥ ") limit,
               target == "" ? "" : (met ? "met" : "missed")
    }'
}
info() {  # info LABEL UNIT SIDE MEASURE
    local v
    v=$(median "$3" "$4")
    if [ -n "$v" ]; then echo "| $1 | | $v $2 | | | |"; fi
}

echo
echo "Rounds: $rounds (medians), $(nproc) cores, $(awk '/MemTotal/ {printf "%.0f GiB", $2 / 1048576}' /proc/meminfo), $(date -u +%F)."
echo
echo "| measure | floor | shell | ratio | target | |"
echo "|---|---|---|---|---|---|"
row "round trip, per call (floor: evaluate; shell: echo, each from the last callback)" µs floor per_call_us shell per_call_us "<=1.25"
row "round trip, per call (floor: evaluating the shell's callback script, fresh each call)" µs floor_callbackscript per_call_us shell per_call_us
# 1000 evaluations of X µs each take X ms.
row "1000 round trips (floor: 1000 x evaluate; shell: a batch of 1000 echoes)" ms floor per_call_us shell batch_ms "<=1.25"
row "start to first page loaded" ms floor first_page_ms shell first_page_ms "<=1.15"
row "peak resident memory of the process tree" MB floor peak_mb shell peak_mb "<=1.10"
if [ -z "$small" ]; then
    row "first start in a fresh home: start to first page loaded (the warm-up run)" ms floor@warmup first_page_ms shell@warmup first_page_ms
    row "first start in a fresh home: peak memory (the warm-up run)" MB floor@warmup peak_mb shell@warmup peak_mb
fi
row "batch parse throughput, 1000 commands (floor: the reference parser)" MB/s reference parse_mb_s ours parse_mb_s ">=0.35"
# ---- The pipelined engine ----
row "pipelined engine: round trip, per call (floor: evaluate)" µs floor per_call_us shell_wk per_call_us "<=1.15"
row "pipelined engine: round trip, per call (floor: evaluating the engine's batch script, fresh each call)" µs floor_batchscript per_call_us shell_wk per_call_us
row "pipelined engine: 1000 round trips (floor: 1000 x evaluate)" ms floor per_call_us shell_wk batch_ms "<=0.3"
row "pipelined engine: start to first page loaded" ms floor first_page_ms shell_wk first_page_ms "<=1.10"
row "pipelined engine: peak resident memory of the process tree" MB floor peak_mb shell_wk peak_mb "<=1.10"
# The pipelined engine's byte-array echo has not given figures yet; the row says so instead of
# failing the run.
if [ -n "$(median shell_wk payload_10485760_ms)" ] && [ -n "$(median shell payload_10485760_ms)" ]; then
    row "pipelined engine: echo of a 10 MiB byte array (floor: the default engine)" ms shell payload_10485760_ms shell_wk payload_10485760_ms "<=0.5"
else
    echo "| pipelined engine: echo of a 10 MiB byte array (floor: the default engine) | | | | ≤ 0.5 | no figures |"
fi
info "pipelined engine: echo of a 1 MiB byte array" ms shell_wk payload_1048576_ms
# ---- end of the pipelined engine ----
info "start to \"deviceready\"" ms shell deviceready_ms
info "echo of a 1 MiB byte array" ms shell payload_1048576_ms
info "echo of a 10 MiB byte array" ms shell payload_10485760_ms
