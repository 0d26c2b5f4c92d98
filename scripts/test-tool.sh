#!/usr/bin/env bash
# The command-line tool's tests: readers, streaming, outputs, bad input, the
# HTML report rendered in headless Chromium and its interactive part driven
# there by puppeteer-core; the live view (--serve) there on a videotestsrc
# run and its /metrics scraped by Prometheus; the tool's own unit tests. All but the report and the
# memory measurements run once more on a build with AddressSanitizer and
# UndefinedBehaviorSanitizer, and the pipeline's tests on one with
# ThreadSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh python3-numpy python3-pytest imagemagick chromium libsqlite3-dev libpq-dev postgresql-15 \
  emscripten nodejs prometheus gstreamer1.0-plugins-base
# Every part of the tool must build (Y16INDEX_REQUIRE_ALL), so that none is
# left untested for want of a package.
options=(-DY16INDEX_BUILD_EXAMPLES=OFF -DY16INDEX_REQUIRE_ALL=ON)
BUILD_DIR=build-tool bash scripts/build.sh "${options[@]}" -DY16INDEX_BUILD_TESTS=OFF -DY16INDEX_REPORT_WASM=ON
# The sanitized build also holds the tool's own unit tests (the gate's and the
# command line's), run here with SQLite and under the sanitizers.
BUILD_DIR=build-tool-asan BUILD_TYPE=RelWithDebInfo TARGETS="y16index y16index_gate_tests y16index_cli_tests y16index_serve_tests" \
  bash scripts/build.sh "${options[@]}" -DY16INDEX_SANITIZE=address,undefined
BUILD_DIR=build-tool-tsan BUILD_TYPE=RelWithDebInfo bash scripts/build.sh "${options[@]}" \
  -DY16INDEX_BUILD_TESTS=OFF -DY16INDEX_SANITIZE=thread
lib=$PWD/build-tool/src/libGetIndexofY16.so
build-tool-asan/tools/y16index/gate/y16index_gate_tests
build-tool-asan/tools/y16index/cli/y16index_cli_tests
build-tool-asan/tools/y16index/serve/y16index_serve_tests
Y16INDEX=$PWD/build-tool/tools/y16index/y16index Y16INDEX_LIB=$lib \
  /usr/bin/python3 -m pytest -q -p no:cacheprovider tools/y16index/tests
ASAN_OPTIONS=exitcode=86 UBSAN_OPTIONS=exitcode=86 \
  Y16INDEX=$PWD/build-tool-asan/tools/y16index/y16index Y16INDEX_LIB=$lib \
  /usr/bin/python3 -m pytest -q -p no:cacheprovider tools/y16index/tests -k "not report and not memory"
TSAN_OPTIONS="exitcode=86 halt_on_error=1 suppressions=$PWD/tools/y16index/tests/tsan.supp" \
  Y16INDEX=$PWD/build-tool-tsan/tools/y16index/y16index Y16INDEX_LIB=$lib \
  /usr/bin/python3 -m pytest -q -p no:cacheprovider tools/y16index/tests -k "pipe or threads or sequences or partial or serve"
# puppeteer-core as the lockfile pins it; it downloads no browser.
(cd tools/y16index/tests/browser && npm ci --no-audit --no-fund --loglevel=error)
Y16INDEX=$PWD/build-tool/tools/y16index/y16index node --test tools/y16index/tests/browser/
