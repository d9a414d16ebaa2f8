#!/usr/bin/env bash
# Builds the multipart-form fuzzer in build-fuzz/ and runs it for the given number of seconds
# (default 300) on the seeds, keeping new inputs in build-fuzz/corpus/multipart-form (see
# run-fuzzer.sh).
set -euo pipefail
exec "$(dirname "$0")/run-fuzzer.sh" brivane_fuzz_multipart_form multipart-form \
  "${1:-300}" -max_len=2048 -timeout=10
