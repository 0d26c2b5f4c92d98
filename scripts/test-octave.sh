#!/usr/bin/env bash
# The MEX file under Debian's Octave: built with mkoctfile --mex against the
# library, then checked against the golden records bit for bit (their frames
# written as raw files by hosts/matlab/tests/write_frames, from the same
# generators as the C++ tests), on worked examples built as matrices, and on
# every bad argument, each an error with its identifier.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh cmake ninja-build g++ octave liboctave-dev
root=$PWD
build=$root/build-octave
rm -rf "$build/frames" "$build/mex"
mkdir -p "$build/frames" "$build/mex"
BUILD_DIR=$build/lib TARGETS=GetIndexofY16 bash scripts/build.sh -DY16INDEX_LIBRARY_ONLY=ON >/dev/null
lib=$build/lib/src

# The generators' arithmetic is in doubles: no fused multiply-adds, as for the tests.
g++ -std=c++17 -O2 -Wall -Wextra -Werror -ffp-contract=off -Itests \
  hosts/matlab/tests/write_frames.cpp tests/support/frames.cpp -o "$build/write_frames"
"$build/write_frames" tests/golden/records.txt "$build/frames"

mkoctfile --mex -Wall -Wextra -Werror -Iinclude -L"$lib" -lGetIndexofY16 -Wl,-rpath,"$lib" \
  hosts/matlab/y16index.c -o "$build/mex/y16index.mex"
# Octave looks in its working folder first: there, only the MEX file.
cd "$build/mex"
octave-cli --norc --no-history --quiet --path "$root/hosts/matlab/tests" \
  --eval "check_y16index('$root/tests/golden/records.txt', '$build/frames')"
