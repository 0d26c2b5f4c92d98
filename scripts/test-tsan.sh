#!/usr/bin/env bash
# The whole test suite under ThreadSanitizer, but for the frame of 2^31
# samples (label huge): one thread, nothing to race, and two minutes here.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=build-tsan bash scripts/build.sh -DY16INDEX_SANITIZE=thread
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
ctest --test-dir build-tsan --output-on-failure -j "$(nproc)" -LE huge
