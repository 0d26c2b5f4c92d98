#!/usr/bin/env bash
# valgrind memcheck over the example hosts and the test programs: no invalid
# access, no use of uninitialised memory, no leak. Left out: the frame of 2^31
# samples (4 GiB under valgrind would take an hour), and the heap check, whose
# own allocation functions clash with the ones valgrind puts in their place.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh valgrind
build="build-valgrind"
BUILD_DIR=$build BUILD_TYPE=RelWithDebInfo bash scripts/build.sh
memcheck=(valgrind -q --error-exitcode=1 --leak-check=full --track-origins=yes)
frame="$build/frame-64x48.y16"
head -c $((64 * 48 * 2)) /dev/zero >"$frame"
run() {
  echo "--- memcheck: $*"
  "${memcheck[@]}" "$@" >"$build/memcheck.out" 2>&1 || { cat "$build/memcheck.out"; exit 1; }
}
run "$build/examples/evaluate_frame"
run "$build/examples/evaluate_frame" "$frame" 64 48
run "$build/examples/evaluate_frame_cpp"
run "$build/tests/y16index_tests"
run "$build/tests/y16index_thread_tests"
echo "memcheck: clean"
