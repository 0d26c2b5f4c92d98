#!/usr/bin/env bash
# Runs the whole test suite, installing what it needs on a fresh machine.
# With arguments, runs only the named stages: scripts/test.sh unit
set -uo pipefail
cd "$(dirname "$0")/.." || exit 1
stages=("$@")
[ ${#stages[@]} -gt 0 ] || stages=(unit install python tool gst package octave asan tsan sse2 fuzz valgrind windows windows32 arm wasm bench)
passed=0 failed=0 failures=()
for stage in "${stages[@]}"; do
  echo "=== stage: $stage"
  began=$SECONDS
  if bash "scripts/test-$stage.sh"; then
    passed=$((passed + 1))
    echo "=== $stage passed in $((SECONDS - began)) s"
  else
    failed=$((failed + 1))
    failures+=("$stage")
    echo "=== $stage FAILED in $((SECONDS - began)) s"
  fi
done
[ $failed -eq 0 ] || echo "failed stages: ${failures[*]}"
echo "stages: $passed passed, $failed failed"
[ $failed -eq 0 ]
