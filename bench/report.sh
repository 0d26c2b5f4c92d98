#!/usr/bin/env bash
# The HTML report of long runs: its size, the CSV beside it and the tool's
# peak resident memory while writing it, for runs of 640x512 frames fed
# through a pipe by a generator (10^6 such frames are 655 GB: no disk holds
# them, a pipe does). A third of the frames fail a limit, so the failing
# frames' marks and rows are there too. The figures for the larger runs
# against the smallest show what each frame costs: nothing beyond the
# bounded summaries.
#   bash bench/report.sh [FRAMES...]      (default 1000 10000 100000)
set -euo pipefail
cd "$(dirname "$0")/.."
counts=("$@")
[ ${#counts[@]} -gt 0 ] || counts=(1000 10000 100000)
bash scripts/deps.sh time emscripten nodejs >/dev/null
BUILD_DIR=build-bench-report TARGETS=y16index bash scripts/build.sh -DY16INDEX_BUILD_TESTS=OFF \
  -DY16INDEX_BUILD_EXAMPLES=OFF -DY16INDEX_REPORT_WASM=ON >/dev/null
tool=build-bench-report/tools/y16index/y16index
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cc -O2 -std=c99 -Wall -Wextra bench/frame_stream.c -o "$scratch/frame_stream"

measure() {  # FRAMES HELD: prints the peak in KiB, the page's and the CSV's bytes
  local status=0
  "$scratch/frame_stream" "$1" 640 512 |
    /usr/bin/time -o "$scratch/peak" -f %M "$tool" --width 640 --height 512 --max stdDev=530 \
      --report "$scratch/run.html" --report-frames "$2" - >/dev/null 2>"$scratch/err" || status=$?
  [ "$status" = 3 ] || { cat "$scratch/err" >&2; exit 1; }  # 3: frames failed the limit, as meant
  echo "$(tail -n 1 "$scratch/peak") $(stat -c %s "$scratch/run.html") $(stat -c %s "$scratch/run.csv" 2>/dev/null || echo 0)"
}
mb() { awk -v b="$1" 'BEGIN { printf "%.2f MB", b / 1e6 }'; }
echo "640x512 frames through a pipe, --max stdDev=530 (a third fail); $(nproc) cores"
printf '%-9s %-18s %10s %10s %10s\n' frames "held frames" "peak" "page" "CSV"
for held in 3 1; do
  first_peak="" first_count=""
  for count in "${counts[@]}"; do
    read -r peak page csv <<<"$(measure "$count" "$held")"
    printf '%-9s %-18s %6d MiB %10s %10s\n' "$count" "$held$([ "$held" = 3 ] && echo ' (the default)')" \
      $((peak / 1024)) "$(mb "$page")" "$(mb "$csv")"
    if [ -z "$first_peak" ]; then
      first_peak=$peak first_count=$count
    else
      awk -v a="$first_peak" -v b="$peak" -v n="$first_count" -v m="$count" \
        'BEGIN { printf "          memory from %d to %d frames: %+.2f bytes a frame\n", n, m, (b - a) * 1024 / (m - n) }'
    fi
  done
done
