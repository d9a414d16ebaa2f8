#!/usr/bin/env bash
# File transfer figures, side by side with the curl command line in one run: a 200 MB download
# into a file, a 200 MB streamed multipart upload, and 100 concurrent small downloads, all from
# bench/transfer-server.py on 127.0.0.1. The curl and brivane runs alternate, ROUNDS times each
# (default 5), and the medians close the report: the whole process's wall time, and for brivane
# also the transfer's own time from its output line (without the program's start).
# Usage: [ROUNDS=N] bench/run-transfer.sh [BUILD_DIR] [MB]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"
mb="${2:-200}"
rounds="${ROUNDS:-5}"
bench="$build/bench/brivane_bench_transfer"
work="$(mktemp -d)"
trap 'kill $server 2>/dev/null || true; rm -rf "$work"' EXIT
mkdir -p "$work/home/Documents"
head -c "${mb}M" /dev/urandom > "$work/home/Documents/upload.bin"
port=$((20000 + RANDOM % 20000))
python3 "$root/bench/transfer-server.py" "$port" "$work/home/Documents/upload.bin" &
server=$!
for _ in $(seq 50); do curl -s "http://127.0.0.1:$port/small" >/dev/null && break; sleep 0.1; done
url="http://127.0.0.1:$port"

peak() { grep "Maximum resident" "$1" | awk '{print $6}'; }
run() {  # name, command...
  local name="$1"; shift
  local start end wall own
  start=$(date +%s.%N)
  /usr/bin/time -v "$@" 2>"$work/time" >"$work/out"
  end=$(date +%s.%N)
  wall=$(echo "$end - $start" | bc)
  printf '%-34s %8.3f s  peak RSS %7s KB  %s\n' "$name" "$wall" \
    "$(peak "$work/time")" "$(head -1 "$work/out")"
  # Rounds are kept by the name without its round: "wall" and, from brivane's line, "own".
  own=$(sed -n 's/.*: \([0-9.]*\) s, final answers.*/\1/p' "$work/out" | head -1)
  echo "${name% (round*} wall $wall" >>"$work/rounds"
  [ -z "$own" ] || echo "${name% (round*} own $own" >>"$work/rounds"
}
median() {  # name, kind
  grep -F "$1 $2 " "$work/rounds" | awk '{print $NF}' | sort -n |
    awk '{v[NR]=$1} END {if (NR) printf "%.3f", (NR%2 ? v[(NR+1)/2] : (v[NR/2]+v[NR/2+1])/2)}'
}

echo "## ${mb} MB from 127.0.0.1 ($(nproc) cores)"
for round in $(seq "$rounds"); do
  run "curl download (round $round)" curl -s -o "$work/curl.bin" "$url/big"
  run "brivane download (round $round)" "$bench" "$work/home" download "$url/big"
  run "curl -F upload (round $round)" curl -s -o /dev/null -F "file=@$work/home/Documents/upload.bin" "$url/up"
  run "brivane upload (round $round)" "$bench" "$work/home" upload "$url/up"
done
cmp "$work/curl.bin" "$work/home/Documents/download.bin" && echo "downloaded files identical"
run "curl baseline (1 KiB download)" curl -s -o /dev/null "$url/small"
run "brivane baseline (1 KiB download)" "$bench" "$work/home" download "$url/small"
run "brivane 100 concurrent downloads" "$bench" "$work/home" many 100 "$url/small"

echo "## medians of $rounds rounds (wall s; brivane's own transfer time in brackets)"
for what in download upload; do
  curl_name="curl download"; [ "$what" = upload ] && curl_name="curl -F upload"
  printf '%-16s curl %s  brivane %s (%s)\n' "$what" "$(median "$curl_name" wall)" \
    "$(median "brivane $what" wall)" "$(median "brivane $what" own)"
done
