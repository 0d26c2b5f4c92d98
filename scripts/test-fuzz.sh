#!/usr/bin/env bash
# Builds the libFuzzer targets with Clang (AddressSanitizer and
# UndefinedBehaviorSanitizer on) and fuzzes the library for two million runs
# or two minutes, whichever comes first, from the seed corpus in fuzz/corpus;
# then each of the tool's file readers for 20 seconds from fuzz/reader_seeds,
# with memory limits that make an allocation the input cannot justify fail;
# then the command line and the limits file for 10 seconds each from
# fuzz/cli_seeds. FUZZ_RUNS, FUZZ_SECONDS, FUZZ_READER_SECONDS and
# FUZZ_TEXT_SECONDS change the bounds.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh cmake ninja-build clang libclang-rt-14-dev libpng-dev libtiff-dev
build="build-fuzz"
readers=(raw pgm png tiff)
texts=(options limits)
CC=clang CXX=clang++ BUILD_DIR=$build \
  TARGETS="fuzz_get_index ${readers[*]/#/fuzz_read_} ${texts[*]/#/fuzz_}" \
  bash scripts/build.sh -DY16INDEX_BUILD_TESTS=OFF -DY16INDEX_BUILD_EXAMPLES=OFF \
  -DY16INDEX_BUILD_FUZZ=ON -DY16INDEX_SANITIZE=fuzzer-no-link,address,undefined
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

# fuzz_for TARGET SEEDS SECONDS WHAT
fuzz_for() {
  local name=${1#fuzz_}
  mkdir -p "$build/corpus-$name"
  log="$build/fuzz-$name.log"
  if "$build/fuzz/$1" -fork="$jobs" -max_total_time="$3" -rss_limit_mb=1024 -malloc_limit_mb=96 \
       -artifact_prefix="$build/artifacts/$name-" "$build/corpus-$name" "$2" >"$log" 2>&1; then
    echo "$4: $(tail -n 1 "$log")"
  else
    cat "$log"
    echo "fuzzing the $4 failed; the input is in $build/artifacts/" >&2
    exit 1
  fi
}
for reader in "${readers[@]}"; do
  fuzz_for "fuzz_read_$reader" "fuzz/reader_seeds/$reader" "${FUZZ_READER_SECONDS:-20}" "$reader reader"
done
for text in "${texts[@]}"; do
  fuzz_for "fuzz_$text" "fuzz/cli_seeds/$text" "${FUZZ_TEXT_SECONDS:-10}" "$text"
done
