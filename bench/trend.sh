#!/usr/bin/env bash
# `y16index trend` on a large SQLite results database: FRAMES frame rows
# (default 10^7) in runs of 1,000 frames, generated with SQL (recursive CTEs)
# in the schema the tool writes, stdDev stepping up in the last tenth of the
# runs. Prints the time (least of REPEATS) and the peak resident memory of the
# trend as JSON and as the page; the aggregation runs in SQLite, so memory
# grows with the runs, not the frames.
#   bash bench/trend.sh [FRAMES] [REPEATS]      (defaults 10000000 and 3)
set -euo pipefail
cd "$(dirname "$0")/.."
frames=${1:-10000000}
repeats=${2:-3}
bash scripts/deps.sh time >/dev/null
BUILD_DIR=build-bench-tool bash scripts/build.sh -DY16INDEX_BUILD_TESTS=OFF >/dev/null
tool=$PWD/build-bench-tool/tools/y16index/y16index
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
db=$scratch/results.db

started=$(date +%s)
/usr/bin/python3 - "$db" "$frames" <<'PY'
import sqlite3, sys
sys.path.insert(0, "tools/y16index/tests")
from trend_fixture import SQLITE_SCHEMA  # the tool's schema, as the tests make it
path, frames = sys.argv[1], int(sys.argv[2])
per_run = 1000
runs = (frames + per_run - 1) // per_run
db = sqlite3.connect(path)
db.executescript(SQLITE_SCHEMA)
db.execute("""
  INSERT INTO runs (id, uid, started, finished, host, station, tool_version, command_line, label, limits,
                    status, verdict, frames_evaluated)
  WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < ?1)
  SELECT i + 1, printf('%032x', i + 1),
         strftime('%Y-%m-%dT%H:%M:%S.000Z', '2026-01-01', '+' || (i * 300) || ' seconds'),
         NULL, 'host1', 'st-' || (i % 4), 'bench', 'y16index ...', printf('SN-%06d', i / 2),
         'stdDev<=1000', 'complete', CASE WHEN i % 17 = 0 THEN 'fail' ELSE 'pass' END, ?2
  FROM n""", (runs, per_run))
db.execute("""
  INSERT INTO frames
  WITH RECURSIVE f(k) AS (SELECT 0 UNION ALL SELECT k + 1 FROM f WHERE k + 1 < ?1)
  SELECT k / ?2 + 1, 'unit.raw', k % ?2, 150 + k % 7, 8000 + (k % 13) * 0.5,
         950 + ((k * 7919) % 101) / 10.0 + CASE WHEN k / ?2 >= ?3 THEN 40 ELSE 0 END,
         0.05 + (k % 11) / 10000.0, 1.7 + (k % 5) / 100.0, 'pass', ''
  FROM f""", (frames, per_run, runs * 9 // 10))
db.commit()
PY
echo "generated $frames frame rows in $(( frames / 1000 )) runs: $(du -m "$db" | cut -f1) MB in $(( $(date +%s) - started )) s"

measure() {  # least wall time of REPEATS runs, and the greatest peak RSS
  for _ in $(seq "$repeats"); do
    # The trend's own exit status (4: the step is within the latest runs) is no failure here.
    /usr/bin/time -o "$scratch/time" -a -f "%e %M" "$@" >/dev/null 2>&1 || true
  done
  awk '$1 !~ /^[0-9.]+$/ { next } t == "" || $1 < t { t = $1 } $2 > m { m = $2 } END { printf "%.2f s, peak RSS %.0f MiB", t, m / 1024 }' \
    "$scratch/time"
  rm -f "$scratch/time"
}
cat "$db" >/dev/null  # into the page cache
echo "trend --json:   $(measure "$tool" trend --db "$db" --json)"
echo "trend --report: $(measure "$tool" trend --db "$db" --report "$scratch/trend.html") ($(du -k "$scratch/trend.html" | cut -f1) KiB page)"
