#!/usr/bin/env bash
# Builds the bridge fuzzer in build-fuzz/ and runs it for the given number of seconds (default
# 300) on the seeds, keeping new inputs in build-fuzz/corpus/bridge (see run-fuzzer.sh).
set -euo pipefail
exec "$(dirname "$0")/run-fuzzer.sh" brivane_fuzz_bridge bridge "${1:-300}" \
  -max_len=20000 -timeout=10 -rss_limit_mb=4096 -dict=../fuzz/bridge.dict
