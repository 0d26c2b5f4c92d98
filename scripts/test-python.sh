#!/usr/bin/env bash
# The Python package as a user installs it: a wheel built offline with
# Debian's setuptools and wheel (building it builds the library with CMake
# and puts it inside), installed into a fresh virtual environment, and the
# pytest suite run there with no variable pointing at the library.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh cmake ninja-build g++ python3-numpy python3-pytest python3-pip \
  python3-setuptools python3-wheel python3-venv python3-pandas python3-dask python3-distributed \
  python3-zarr python3-tifffile python3-pil python3-fsspec
python=/usr/bin/python3

build=$PWD/build-python
rm -rf "$build/wheels" "$build/venv" "$build/archive"
export PIP_ROOT_USER_ACTION=ignore
"$python" -m pip wheel --quiet --no-index --no-build-isolation --no-deps \
  --wheel-dir "$build/wheels" ./python
"$python" -m venv --system-site-packages --without-pip "$build/venv"
"$build/venv/bin/python" -m pip install --quiet --no-index --no-deps "$build/wheels"/y16index-*.whl

unset Y16INDEX_LIBRARY
status=0
"$build/venv/bin/python" -m pytest -q -p no:cacheprovider python/tests || status=$?
# pytest exits 5 when it collected nothing: that is a failure here too.
[ "$status" -ne 5 ] || echo "python: pytest ran no tests" >&2
# The benchmark, briefly, so that it keeps working (its figures mean nothing here).
BENCH_QUICK=1 bash python/bench/run.sh >"$build/bench.txt" || { cat "$build/bench.txt"; status=1; }
# The archive benchmark on a tiny archive, for the same reason.
"$build/venv/bin/python" python/bench/archive.py "$build/archive" 160 120 --make 3 12 \
  --workers 1,2 --rounds 1 --frames-per-chunk default,5 --graphs 1000 >"$build/archive.txt" \
  || { cat "$build/archive.txt"; status=1; }
exit "$status"
