#!/usr/bin/env bash
# Reading an archive at memory speed: many raw files of 640x512 frames, more
# than 4 GiB in all, in the page cache. Measures side by side, interleaved, the
# least of REPEATS runs each, as frames a second:
#   cat FILE... > /dev/null                     (the copy out of the page cache)
#   y16index --csv, all cores and --jobs 1
#   mapped_pool: every file mapped, a C thread pool calling the library on
#     frames in place (bench/mapped_pool.c), all cores and one thread; and
#     on all cores unmapping each file once its frames are done (--unmap);
#     and on all cores with its futex hash set (--futex-hash), which keeps
#     the kernel from tearing its mappings down after it is seen to end;
#     and as processes of one thread taking 16 MiB runs in turn, mapping and
#     unmapping each (--processes): the tool's way with nothing around it
#   Python: numpy memmap + evaluate_many in one thread, and a ThreadPoolExecutor
#     over the files on all cores
# and the same on 2 cores (taskset); the tool on 1, 2, 4 and 8 jobs;
# then the Python package's own benchmark (python/bench/archive.py: threads,
# Dask on 1, 2, 4 and 8 workers, graph building) on the same files; last,
# cat, the tool and the pool on the files read from disk (each run after the
# files are dropped from the page cache), and the tool and the pools again
# on the pages as the pool's first pass over the disk left them.
#   bash bench/archive.sh [REPEATS] [FILES] [PASSES]
# (default 5 runs, 70 files: 4.3 GiB; PASSES: times the Python benchmark goes
# over the files, for an archive larger than the page cache can hold)
set -euo pipefail
shopt -s inherit_errexit  # a failed run stops the benchmark
cd "$(dirname "$0")/.."
repeats=${1:-5}
count=${2:-70}
passes=${3:-1}
bash scripts/deps.sh time python3-numpy >/dev/null
BUILD_DIR=build-bench-tool bash scripts/build.sh -DY16INDEX_BUILD_TESTS=OFF >/dev/null
tool=$PWD/build-bench-tool/tools/y16index/y16index
lib=$PWD/build-bench-tool/src/libGetIndexofY16.so.1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cc -O2 -std=c11 -pthread -Iinclude bench/mapped_pool.c "$lib" -Wl,-rpath,"$(dirname "$lib")" \
  -o "$scratch/mapped_pool"

# 100 frames a file (62.5 MiB), each file its own pages in the page cache.
files=()
for n in $(seq -f %03g 0 $((count - 1))); do files+=("$scratch/part$n.raw"); done
/usr/bin/python3 bench/thermal_frames.py 100 "${files[@]}"
frames=$((100 * ${#files[@]}))
cat "${files[@]}" >/dev/null  # into the page cache
cores=$(nproc)
# Two of the cores this benchmark may use (all of them, unless it is pinned).
two=$(/usr/bin/python3 -c 'import os; print(",".join(map(str, sorted(os.sched_getaffinity(0))[:2])))')

# evaluate_many over each file's memmap, a file a task, on THREADS threads.
cat >"$scratch/python_pool.py" <<'PY'
import sys
from concurrent.futures import ThreadPoolExecutor
import numpy as np
import y16index
def one(path):
    stack = np.memmap(path, dtype="<u2", mode="r").reshape(-1, 512, 640)
    return y16index.evaluate_many(stack, (240, 192, 400, 320), (0, 0, 160, 128))
threads = int(sys.argv[1])
if threads == 1:
    for path in sys.argv[2:]:
        one(path)
else:
    with ThreadPoolExecutor(threads) as pool:
        list(pool.map(one, sys.argv[2:]))
PY
# The package as installed (with its C loop over a stack), in a venv of its own.
python=$(bash python/bench/venv.sh "$PWD/build-bench-archive")
python_pool=(env -u Y16INDEX_LIBRARY "$python" "$scratch/python_pool.py")

seconds() {  # the wall time of one run of the command, in microseconds, output discarded
  local start end
  # What the run before left the kernel to do (tearing down an ended pool's
  # mappings can take it 100 ms) is done before this one starts.
  sleep 0.3
  start=$(date +%s%N)
  "$@" >/dev/null
  end=$(date +%s%N)
  echo $(((end - start) / 1000))
}
declare -A times
names=(cat tool tool1 pool pool_unmap pool_torn_down pool_processes pool1 python python1 tool2 pool2 python2 jobs2 jobs4 jobs8 pool8)
for _ in $(seq "$repeats"); do
  times[cat]+="$(seconds cat "${files[@]}") "
  times[tool]+="$(seconds "$tool" --csv --width 640 --height 512 "${files[@]}") "
  times[tool1]+="$(seconds "$tool" --csv --jobs 1 --width 640 --height 512 "${files[@]}") "
  times[pool]+="$(seconds "$scratch/mapped_pool" "$cores" 640 512 "${files[@]}") "
  times[pool_unmap]+="$(seconds "$scratch/mapped_pool" --unmap "$cores" 640 512 "${files[@]}") "
  times[pool_torn_down]+="$(seconds "$scratch/mapped_pool" --futex-hash "$cores" 640 512 "${files[@]}") "
  times[pool_processes]+="$(seconds "$scratch/mapped_pool" --processes "$cores" 640 512 "${files[@]}") "
  times[pool1]+="$(seconds "$scratch/mapped_pool" 1 640 512 "${files[@]}") "
  times[python]+="$(seconds "${python_pool[@]}" "$cores" "${files[@]}") "
  times[python1]+="$(seconds "${python_pool[@]}" 1 "${files[@]}") "
  for jobs in 2 4 8; do
    times[jobs$jobs]+="$(seconds "$tool" --csv --jobs $jobs --width 640 --height 512 "${files[@]}") "
  done
  times[pool8]+="$(seconds "$scratch/mapped_pool" 8 640 512 "${files[@]}") "
  times[tool2]+="$(seconds taskset -c "$two" "$tool" --csv --jobs 2 --width 640 --height 512 "${files[@]}") "
  times[pool2]+="$(seconds taskset -c "$two" "$scratch/mapped_pool" 2 640 512 "${files[@]}") "
  times[python2]+="$(seconds taskset -c "$two" "${python_pool[@]}" 2 "${files[@]}") "
done
least() { tr ' ' '\n' <<<"$1" | grep . | sort -n | sed -n 1p; }  # of a list of times
median() { tr ' ' '\n' <<<"$1" | grep . | sort -n | awk '{ t[NR] = $1 } END { print t[int((NR + 1) / 2)] }'; }
for name in "${names[@]}"; do
  declare "best_$name=$(least "${times[$name]}")"
done
peak=$(/usr/bin/time -f %M "$tool" --csv --width 640 --height 512 "${files[@]}" 2>&1 >/dev/null | tail -n 1)
rate() { awk -v us="$1" -v n="$frames" 'BEGIN { printf "%8.0f frames/s", n / (us / 1e6) }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", b / a }'; }  # speed of a against b
bytes=$((frames * 640 * 512 * 2))
echo "$frames frames of 640x512 in ${#files[@]} files, $((bytes >> 20)) MiB, in the page cache;" \
  "least of $repeats runs each, $cores cores"
echo "cat FILE... > /dev/null              $(rate "$best_cat")"
echo "y16index --csv, $cores jobs            $(rate "$best_tool")   $(ratio "$best_tool" "$best_pool") x the mapped pool   peak $((peak / 1024)) MiB"
echo "mapped pool, $cores threads             $(rate "$best_pool")"
echo "the same, unmapping each file done     $(rate "$best_pool_unmap")   the tool $(ratio "$best_tool" "$best_pool_unmap") x this"
echo "the same, its teardown in its time     $(rate "$best_pool_torn_down")   the tool $(ratio "$best_tool" "$best_pool_torn_down") x this"
echo "as processes, 16 MiB runs unmapped    $(rate "$best_pool_processes")   the tool $(ratio "$best_tool" "$best_pool_processes") x this"
# Whether the kernel tears an ended pool's mappings down before or after its
# parent sees it end varies from run to run: the medians show it.
echo "by the median: the tool $(rate "$(median "${times[tool]}")"), the pool $(rate "$(median "${times[pool]}")")," \
  "unmapping $(rate "$(median "${times[pool_unmap]}")"), as processes $(rate "$(median "${times[pool_processes]}")"):" \
  "the tool $(ratio "$(median "${times[tool]}")" "$(median "${times[pool]}")") x the pool"
echo "Python thread pool, $cores threads      $(rate "$best_python")"
echo "y16index --csv --jobs 1              $(rate "$best_tool1")   $(ratio "$best_tool1" "$best_python1") x evaluate_many, one thread"
echo "mapped pool, one thread              $(rate "$best_pool1")"
echo "numpy memmap + evaluate_many         $(rate "$best_python1")   (Python start-up included)"
echo "on 2 cores:"
echo "y16index --csv --jobs 2              $(rate "$best_tool2")   $(ratio "$best_tool2" "$best_pool2") x the mapped pool"
echo "mapped pool, 2 threads               $(rate "$best_pool2")"
echo "Python thread pool, 2 threads        $(rate "$best_python2")"
echo "the tool by jobs, all cores free:"
for jobs in 1 2 4 8; do
  name=jobs$jobs
  [ $jobs = 1 ] && name=tool1
  best=best_$name
  echo "y16index --csv --jobs $jobs              $(rate "${!best}")   $(awk -v t="${!best}" -v p="$best_python1" -v j=$jobs 'BEGIN { printf "%.0f %% of one evaluate_many core a job", 100 * p / t / j }')"
done
# What the machine allows 8 threads over mapped files (page faults on the
# shared page cache), against the pool's own single thread: the ceiling for
# 8 jobs, 8 Python threads and 8 Dask workers alike.
echo "mapped pool, 8 threads               $(rate "$best_pool8")   $(awk -v t="$best_pool8" -v p="$best_pool1" 'BEGIN { printf "%.0f %% of its one thread a thread", 100 * p / t / 8 }')"
echo
env -u Y16INDEX_LIBRARY "$python" python/bench/archive.py "$scratch" 640 512 \
  --workers 1,2,4,8 --rounds "$repeats" --passes "$passes"

# Pages come into the page cache as their first reader brings them: files
# just written, or read with read(), sit in large folios; read through
# mappings, in small pages, whose faults the kernel's locks serialise more
# within one process.
evict() {  # drops the files' pages from the page cache (no root needed)
  /usr/bin/python3 - "${files[@]}" <<'PY'
import os, sys
for path in sys.argv[1:]:
    fd = os.open(path, os.O_RDONLY)
    os.fdatasync(fd)
    os.posix_fadvise(fd, 0, 0, os.POSIX_FADV_DONTNEED)
    os.close(fd)
PY
}
declare -A disk cached
for _ in $(seq "$repeats"); do
  evict
  disk[cat]+="$(seconds cat "${files[@]}") "
  evict
  disk[tool]+="$(seconds "$tool" --csv --width 640 --height 512 "${files[@]}") "
  evict
  disk[pool]+="$(seconds "$scratch/mapped_pool" "$cores" 640 512 "${files[@]}") "
done
for _ in $(seq "$repeats"); do
  cached[tool]+="$(seconds "$tool" --csv --width 640 --height 512 "${files[@]}") "
  cached[pool]+="$(seconds "$scratch/mapped_pool" "$cores" 640 512 "${files[@]}") "
  cached[pool_unmap]+="$(seconds "$scratch/mapped_pool" --unmap "$cores" 640 512 "${files[@]}") "
done
echo
echo "from disk, the files dropped from the page cache before each run; least of $repeats:"
echo "cat FILE... > /dev/null              $(rate "$(least "${disk[cat]}")")"
echo "y16index --csv, $cores jobs            $(rate "$(least "${disk[tool]}")")   $(ratio "$(least "${disk[tool]}")" "$(least "${disk[pool]}")") x the mapped pool"
echo "mapped pool, $cores threads             $(rate "$(least "${disk[pool]}")")"
echo "in the page cache as the pool's first pass left them:"
echo "y16index --csv, $cores jobs            $(rate "$(least "${cached[tool]}")")   $(ratio "$(least "${cached[tool]}")" "$(least "${cached[pool]}")") x the mapped pool"
echo "mapped pool, $cores threads             $(rate "$(least "${cached[pool]}")")"
echo "the same, unmapping each file done     $(rate "$(least "${cached[pool_unmap]}")")   the tool $(ratio "$(least "${cached[tool]}")" "$(least "${cached[pool_unmap]}")") x this"
