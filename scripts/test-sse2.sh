#!/usr/bin/env bash
# The suite on a processor without AVX2, where dispatch picks SSE2: the test
# programs run under qemu-x86_64-static -cpu Nehalem, from a Release build and
# from one at -O0, where every object emits its own copies of the inline
# helpers it uses (were one built for AVX2 taken for baseline code, it would
# fault here). Left out: the frame of 2^31 samples, the plain forms (the same
# code on every processor; the unit stage runs them), and at -O0 the two
# slowest differential cases.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh cmake ninja-build g++ binutils libgtest-dev qemu-user-static
nehalem=(qemu-x86_64-static -cpu Nehalem)
for config in Release Debug; do
  build="build-sse2-$config"
  echo "--- $config build under qemu -cpu Nehalem"
  BUILD_DIR=$build BUILD_TYPE=$config \
    TARGETS="y16index_tests y16index_stack_tests y16index_golden_tests GetIndexofY16" \
    bash scripts/build.sh -DY16INDEX_BUILD_TOOLS=OFF -DY16INDEX_BUILD_EXAMPLES=OFF
  # The emulated processor must really lack AVX2: then the tests see only
  # the scalar and SSE2 tables.
  tables=$("${nehalem[@]}" "$build/tests/y16index_stack_tests" --gtest_list_tests |
           grep -o 'scalar\|sse2\|avx2\|neon' | sort -u | tr '\n' ' ')
  if [ "$tables" != "scalar sse2 " ]; then
    echo "expected the scalar and sse2 tables under Nehalem, found: $tables" >&2
    exit 1
  fi
  skip='*/plain'
  [ "$config" = Release ] || skip="$skip:*ThermalFramesOfManySizes*:*TrimmedSumOfSquaresBeyond2To53*"
  "${nehalem[@]}" "$build/tests/y16index_tests" --gtest_filter="-$skip" --gtest_brief=1
  "${nehalem[@]}" "$build/tests/y16index_stack_tests" --gtest_brief=1
  "${nehalem[@]}" "$build/tests/y16index_golden_tests" --gtest_brief=1
  # No function of the library under two names, in either build, and none
  # built with AVX2 flags outside the AVX2 namespace (a weak copy of such a
  # function could stand in for a baseline one).
  cmake -DNM=nm -DLIBRARY="$build/src/libGetIndexofY16.so" -P tests/check_distinct_names.cmake
  avx2="$build/src/CMakeFiles/GetIndexofY16_objects.dir/stats/kernels/x86/avx2.cpp.o"
  if nm -C --defined-only "$avx2" | grep ' [TtWw] ' | grep -v ' y16index::avx2::'; then
    echo "functions built with AVX2 flags outside y16index::avx2 (above)" >&2
    exit 1
  fi
done
