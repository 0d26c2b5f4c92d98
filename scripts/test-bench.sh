#!/usr/bin/env bash
# Builds the speed benchmark and runs every case briefly: a check that it
# builds and runs, with no thresholds (timings on a shared CI machine vary).
# For the figures quoted in README.md, run it longer, with repetitions in
# random order (the summary takes the least time of each):
#   taskset -c 9 build-bench/bench/y16index_bench --benchmark_min_time=0.05 \
#     --benchmark_repetitions=10 --benchmark_enable_random_interleaving=true
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh cmake ninja-build g++ libbenchmark-dev libopencv-dev
build="build-bench"
BUILD_DIR=$build TARGETS="y16index_bench y16index_compare_builds" bash scripts/build.sh \
  -DY16INDEX_BUILD_BENCH=ON -DY16INDEX_BUILD_TESTS=OFF -DY16INDEX_BUILD_EXAMPLES=OFF
"$build/bench/y16index_bench" --benchmark_min_time=0.01 | tee "$build/bench.txt"
# The run must have ended with its summary of every case, and of the threads
# where it had more than one core.
grep -q '^thermal 3840x2160' "$build/bench.txt"
if [ "$(nproc)" -gt 1 ]; then grep -q '^2 ' "$build/bench.txt"; fi
