#!/usr/bin/env bash
# Builds the notification-options fuzzer in build-fuzz/ and runs it for the given number of
# seconds (default 300) on the seeds, keeping new inputs in build-fuzz/corpus/notification-options
# (see run-fuzzer.sh).
set -euo pipefail
exec "$(dirname "$0")/run-fuzzer.sh" brivane_fuzz_notification_options notification-options \
  "${1:-300}" -max_len=4096 -timeout=10
