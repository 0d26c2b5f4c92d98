#!/usr/bin/env bash
# The Python package as a user installs it, for the benchmarks: the wheel
# built offline and installed into a fresh venv in FOLDER (with the system's
# numpy, pandas and Dask). Prints the venv's python.
#   bash python/bench/venv.sh FOLDER
set -euo pipefail
cd "$(dirname "$0")/../.."
bash scripts/deps.sh cmake ninja-build g++ python3-numpy python3-pip python3-setuptools \
  python3-wheel python3-venv python3-pandas python3-dask python3-distributed python3-zarr \
  python3-fsspec >&2
build=$1
rm -rf "$build"
export PIP_ROOT_USER_ACTION=ignore
/usr/bin/python3 -m pip wheel --quiet --no-index --no-build-isolation --no-deps \
  --wheel-dir "$build/wheels" ./python >&2
/usr/bin/python3 -m venv --system-site-packages --without-pip "$build/venv"
"$build/venv/bin/python" -m pip install --quiet --no-index --no-deps "$build/wheels"/y16index-*.whl >&2
echo "$build/venv/bin/python"
