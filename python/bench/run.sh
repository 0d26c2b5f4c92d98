#!/usr/bin/env bash
# The Python package's speed against a plain C loop over the same library, in
# one run: builds the wheel, installs it into a fresh venv, compiles the C loop
# against the library inside the installed package, then runs bench.py.
# Pin it to spare cores for steady figures: taskset -c 2,3 bash python/bench/run.sh
# BENCH_QUICK=1 runs every part briefly (a check that it works, no figures).
set -euo pipefail
cd "$(dirname "$0")/../.."
build=$PWD/build-python-bench
python=$(bash python/bench/venv.sh "$build")
package=$(cd "$build" && env -u Y16INDEX_LIBRARY "$python" -c \
  'import os, y16index; print(os.path.dirname(y16index.library_path()))')
cc -O2 -std=c99 -Wall -Wextra -Werror -shared -fPIC -fvisibility=hidden -Iinclude \
  -o "$build/c_loop.so" python/bench/c_loop.c "$package/libGetIndexofY16.so.1" -Wl,-rpath,"$package"
bench=$PWD/python/bench/bench.py
cd "$build" && env -u Y16INDEX_LIBRARY "$python" "$bench" \
  "$build/c_loop.so"
