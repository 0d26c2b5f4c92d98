#!/usr/bin/env bash
# The Python package: installed with pip from a copy of python/ (offline, with
# Debian's setuptools), then its pytest suite run against the installed copy
# and a freshly built library.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh cmake ninja-build g++ python3-numpy python3-pytest python3-pip \
  python3-setuptools python3-wheel
python=/usr/bin/python3

build=$PWD/build-python
rm -rf "$build/source" "$build/site"
cmake -S . -B "$build/lib" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DY16INDEX_BUILD_TESTS=OFF -DY16INDEX_BUILD_EXAMPLES=OFF >/dev/null
cmake --build "$build/lib" -j "$(nproc)" >/dev/null

# pip builds inside the source folder; a copy keeps the tree clean.
cp -r python "$build/source"
PIP_ROOT_USER_ACTION=ignore "$python" -m pip install --quiet --no-index --no-build-isolation --no-deps \
  --target "$build/site" "$build/source"

export PYTHONPATH=$build/site
export Y16INDEX_LIBRARY=$build/lib/src/libGetIndexofY16.so.1
installed=$(cd /tmp && "$python" -c 'import y16index; print(y16index.__file__)')
[[ $installed == "$build/site/"* ]] || { echo "python: testing $installed, not the installed copy" >&2; exit 1; }

status=0
"$python" -m pytest -q -p no:cacheprovider python/tests || status=$?
# pytest exits 5 when it collected nothing: that is a failure here too.
[ "$status" -ne 5 ] || echo "python: pytest ran no tests" >&2
exit "$status"
