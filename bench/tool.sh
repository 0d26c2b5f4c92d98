#!/usr/bin/env bash
# The tool's speed on a long recording: a 1 GiB raw sequence of 640x512
# frames in the page cache, against `cat FILE > /dev/null` on the same file,
# each measured the same number of times, interleaved, the least time kept.
# Prints the ratios the README quotes, and the tool's peak resident memory.
#   bash bench/tool.sh [REPEATS]      (default 7)
set -euo pipefail
cd "$(dirname "$0")/.."
repeats=${1:-7}
bash scripts/deps.sh time python3-numpy >/dev/null
BUILD_DIR=build-bench-tool bash scripts/build.sh -DY16INDEX_BUILD_TESTS=OFF >/dev/null
tool=build-bench-tool/tools/y16index/y16index
lib=$PWD/build-bench-tool/src/libGetIndexofY16.so.1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cc -O2 -std=c99 -Iinclude bench/library_loop.c "$lib" -Wl,-rpath,"$(dirname "$lib")" -o "$scratch/library_loop"

file=$scratch/sequence.raw
/usr/bin/python3 bench/thermal_frames.py 1638 "$file"  # 1 GiB
cat "$file" >/dev/null  # into the page cache

seconds() {  # the wall time of one run of the command, output discarded
  local start end
  start=$(date +%s%N)
  "$@" >/dev/null
  end=$(date +%s%N)
  echo $(((end - start) / 1000))
}
least() { sort -n | sed -n 1p; }  # reads it all: no SIGPIPE for sort under pipefail
declare -A times
names=(cat tool tooldb tool1 library memmap)
for _ in $(seq "$repeats"); do
  times[cat]+="$(seconds cat "$file") "
  times[tool]+="$(seconds "$tool" --width 640 --height 512 "$file") "
  # Every frame appended to one SQLite file that grows run by run, as a station's would.
  times[tooldb]+="$(seconds "$tool" --width 640 --height 512 --db "$scratch/results.db" "$file") "
  times[tool1]+="$(seconds "$tool" --jobs 1 --width 640 --height 512 "$file") "
  loop=$("$scratch/library_loop" "$file" 640 512)
  times[library]+="$(awk '{ printf "%d", $1 * 1e6 }' <<<"$loop") "
  times[memmap]+="$(seconds env PYTHONPATH=python Y16INDEX_LIBRARY="$lib" /usr/bin/python3 -c '
import sys, numpy as np, y16index
stack = np.memmap(sys.argv[1], dtype="<u2", mode="r").reshape(-1, 512, 640)
y16index.evaluate_many(stack, (240, 192, 400, 320), (0, 0, 160, 128))' "$file") "
done
for name in "${names[@]}"; do
  declare "best_$name=$(tr ' ' '\n' <<<"${times[$name]}" | grep . | least)"
done
peak=$(/usr/bin/time -f %M "$tool" --width 640 --height 512 "$file" 2>&1 >/dev/null | tail -n 1)
peak1=$(/usr/bin/time -f %M "$tool" --jobs 1 --width 640 --height 512 "$file" 2>&1 >/dev/null | tail -n 1)
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
ms() { awk -v a="$1" 'BEGIN { printf "%.1f ms", a / 1000 }'; }
echo "1 GiB, 1,638 frames of 640x512, in the page cache; least of $repeats runs each, $(nproc) cores"
echo "cat FILE > /dev/null                 $(ms "$best_cat")"
echo "y16index, default jobs ($(nproc))          $(ms "$best_tool")   $(ratio "$best_tool" "$best_cat") x cat   peak $((peak / 1024)) MiB"
echo "y16index --db FILE (SQLite)          $(ms "$best_tooldb")   $(ratio "$best_tooldb" "$best_tool") x y16index without it"
echo "y16index --jobs 1                    $(ms "$best_tool1")   $(ratio "$best_tool1" "$best_cat") x cat, $(ratio "$best_tool1" $((best_cat + best_library))) x (cat + library)   peak $((peak1 / 1024)) MiB"
echo "library alone, one thread            $(ms "$best_library")   (the frames already in memory)"
echo "numpy memmap + evaluate_many         $(ms "$best_memmap")   $(ratio "$best_memmap" "$best_cat") x cat   (Python start-up included)"
