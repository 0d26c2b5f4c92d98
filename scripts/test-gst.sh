#!/usr/bin/env bash
# Live frames: the GStreamer element in real pipelines and the tool's --gst
# and --camera inputs (Aravis's fake cameras, one of them a GigE Vision camera
# on loopback), every figure checked bit for bit against the library; the
# installed plugin found and loaded by GStreamer; the element's benchmark run
# briefly (no thresholds: timings on a shared CI
# machine vary). For the figures quoted in README.md:
#   taskset -c 2,3 /usr/bin/python3 bench/gst_element.py 1000 5
#   taskset -c 2,3 /usr/bin/python3 bench/camera.py 500 3
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh pkgconf libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev gstreamer1.0-tools \
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good python3-gi gir1.2-gstreamer-1.0 \
  gir1.2-gst-plugins-base-1.0 gir1.2-aravis-0.8 libaravis-dev libusb-1.0-0-dev aravis-tools python3-numpy python3-pytest
build=$PWD/build-gst
BUILD_DIR=$build bash scripts/build.sh -DY16INDEX_BUILD_TESTS=OFF -DY16INDEX_BUILD_EXAMPLES=OFF \
  -DY16INDEX_REQUIRE_ALL=ON
[ -f "$build/gst/libgsty16index.so" ] || { echo "gst: the plugin was not built" >&2; exit 1; }
tool=$build/tools/y16index/y16index

# A registry of our own: no stale cache, nothing written to the home folder.
export GST_REGISTRY=$build/registry.bin
export Y16INDEX_LIB=$build/src/libGetIndexofY16.so
status=0
GST_PLUGIN_PATH=$build/gst Y16INDEX=$tool /usr/bin/python3 -m pytest -q -p no:cacheprovider \
  gst/tests tools/y16index/live_tests || status=$?
[ "$status" -ne 5 ] || echo "gst: pytest ran no tests" >&2
[ "$status" -eq 0 ] || exit "$status"

echo "--- installed plugin"
prefix=$build/prefix
rm -rf "$prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null
plugin=$prefix/lib/gstreamer-1.0/libgsty16index.so
[ -f "$plugin" ] || { echo "gst: cmake --install put no plugin at $plugin" >&2; exit 1; }
# It must load with the installed library, not the build folder's.
rm -f "$GST_REGISTRY"
# Read whole before searching: grep -q in a pipe under pipefail can end the
# writer with SIGPIPE and fail the check by chance.
inspected=$(GST_PLUGIN_PATH=$(dirname "$plugin") gst-inspect-1.0 y16index)
grep -q "Filename *$plugin" <<<"$inspected" \
  || { echo "gst: GStreamer does not load the installed plugin" >&2; exit 1; }
resolved=$(ldd "$plugin" | awk '/libGetIndexofY16/ { print $3 }')
[ "$(readlink -f "$resolved")" = "$(readlink -f "$prefix/lib/libGetIndexofY16.so.1")" ] \
  || { echo "gst: the installed plugin does not use the installed library" >&2; exit 1; }
GST_PLUGIN_PATH=$(dirname "$plugin") gst-launch-1.0 -q videotestsrc num-buffers=2 \
  ! video/x-raw,format=GRAY16_LE,width=64,height=48 ! y16index ! fakesink
rm -f "$GST_REGISTRY"

echo "--- benchmark"
GST_PLUGIN_PATH=$build/gst /usr/bin/python3 bench/gst_element.py 200 3
Y16INDEX=$tool /usr/bin/python3 bench/camera.py 100 1
echo "gst: passed"
