#!/usr/bin/env bash
# Builds the libFuzzer target with Clang (AddressSanitizer and
# UndefinedBehaviorSanitizer on) and fuzzes for two million runs or two
# minutes, whichever comes first, from the seed corpus in fuzz/corpus.
# FUZZ_RUNS and FUZZ_SECONDS change the bounds.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh cmake ninja-build clang libclang-rt-14-dev
build="build-fuzz"
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DY16INDEX_BUILD_TESTS=OFF -DY16INDEX_BUILD_EXAMPLES=OFF -DY16INDEX_BUILD_FUZZ=ON \
  -DY16INDEX_SANITIZE=fuzzer-no-link,address,undefined >/dev/null
cmake --build "$build" --target fuzz_get_index
# New inputs go to a scratch corpus, never into the repository's seeds; a
# failing input is written to $build/artifacts/.
mkdir -p "$build/corpus" "$build/artifacts"
jobs=$(nproc)
[ "$jobs" -le 8 ] || jobs=8
log="$build/fuzz.log"
if "$build/fuzz/fuzz_get_index" -fork="$jobs" -runs="${FUZZ_RUNS:-2000000}" \
     -max_total_time="${FUZZ_SECONDS:-120}" -artifact_prefix="$build/artifacts/" \
     "$build/corpus" fuzz/corpus >"$log" 2>&1; then
  tail -n 3 "$log"
else
  cat "$log"
  echo "fuzzing failed; the input is in $build/artifacts/" >&2
  exit 1
fi
