#!/usr/bin/env bash
# The Python package's speed against a plain C loop over the same library, in
# one run: builds the wheel, installs it into a fresh venv, compiles the C loop
# against the library inside the installed package, then runs bench.py.
# Pin it to spare cores for steady figures: taskset -c 2,3 bash python/bench/run.sh
# BENCH_QUICK=1 runs every part briefly (a check that it works, no figures).
set -euo pipefail
cd "$(dirname "$0")/../.."
bash scripts/deps.sh cmake ninja-build g++ python3-numpy python3-pip python3-setuptools \
  python3-wheel python3-venv python3-pandas python3-dask python3-distributed python3-zarr
build=$PWD/build-python-bench
rm -rf "$build"
export PIP_ROOT_USER_ACTION=ignore
/usr/bin/python3 -m pip wheel --quiet --no-index --no-build-isolation --no-deps \
  --wheel-dir "$build/wheels" ./python
/usr/bin/python3 -m venv --system-site-packages --without-pip "$build/venv"
"$build/venv/bin/python" -m pip install --quiet --no-index --no-deps "$build/wheels"/y16index-*.whl
package=$(cd "$build" && env -u Y16INDEX_LIBRARY "$build/venv/bin/python" -c \
  'import os, y16index; print(os.path.dirname(y16index.library_path()))')
cc -O2 -std=c99 -Wall -Wextra -Werror -shared -fPIC -fvisibility=hidden -Iinclude \
  -o "$build/c_loop.so" python/bench/c_loop.c "$package/libGetIndexofY16.so.1" -Wl,-rpath,"$package"
bench=$PWD/python/bench/bench.py
cd "$build" && env -u Y16INDEX_LIBRARY "$build/venv/bin/python" "$bench" \
  "$build/c_loop.so"
