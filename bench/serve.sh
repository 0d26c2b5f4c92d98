#!/usr/bin/env bash
# What --serve costs a run: a raw file of 640x512 frames in the page cache,
# evaluated as fast as the tool goes, without --serve, with it and nobody
# connected, with a page's polling (state and rows 4 times a second, the
# latest frame 10 times), and with 8 slow clients that ask for the frame and
# read nothing. Each measured the same number of times, interleaved, the
# least time kept; prints frames a second to the last line, the ratio to
# the plain run, and how long the process takes after it (closing the server).
#   bash bench/serve.sh [REPEATS] [FRAMES]      (default 5, 400; the file is read 12 times)
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=build-bench-serve bash scripts/build.sh -DY16INDEX_BUILD_TESTS=OFF -DY16INDEX_BUILD_GST=OFF >/dev/null
exec /usr/bin/python3 - build-bench-serve/tools/y16index/y16index "${1:-5}" "${2:-400}" <<'PY'
import re, socket, subprocess, sys, tempfile, threading, time, urllib.request
import numpy as np

tool, repeats, count = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
w, h = 640, 512
scratch = tempfile.TemporaryDirectory()
path = scratch.name + "/sequence.raw"
rng = np.random.default_rng(7)
frames = [(rng.normal(8000, 40, (h, w)) + np.arange(w)[None, :] * 2).astype("<u2").tobytes()
          for _ in range(8)]
with open(path, "wb") as f:
    for k in range(count):
        f.write(frames[k % 8])
# The same file given again and again: a long run from a small file.
passes = 12
args = ["--width", str(w), "--height", str(h), "--json"] + [path] * passes

def page(port, stop):
    """Polls as the live page does, reading every answer whole."""
    base, last = f"http://127.0.0.1:{port}", 0.0
    while not stop.is_set():
        for what in ("/api/frame",) + (("/api/state", "/api/rows?since=0") if time.monotonic() - last > 0.25 else ()):
            try:
                urllib.request.urlopen(base + what, timeout=5).read()
            except OSError:
                return
        last = time.monotonic()
        time.sleep(0.1)

def slow(port, stop, held):
    for _ in range(8):
        try:
            s = socket.create_connection(("127.0.0.1", port))
        except OSError:
            return  # the run is over
        s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
        s.sendall(b"GET /api/frame HTTP/1.1\r\nHost: 127.0.0.1:%d\r\n\r\n" % port)
        held.append(s)  # read nothing

def once(mode):
    serve = [] if mode == "plain" else ["--serve", "127.0.0.1:0"]
    started = time.perf_counter()
    p = subprocess.Popen([tool, *serve, *args], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    stop, held, client = threading.Event(), [], None
    if serve:
        port = int(re.search(rb":(\d+)/,", p.stderr.readline()).group(1))
        if mode == "page":
            client = threading.Thread(target=page, args=(port, stop)); client.start()
        elif mode == "slow":
            client = threading.Thread(target=slow, args=(port, stop, held)); client.start()
    lines = 0
    while lines < count * passes and p.stdout.readline():  # to the last frame's line
        lines += 1
    took = time.perf_counter() - started
    p.stderr.read()
    p.wait()
    ended = time.perf_counter() - started
    stop.set()
    if client: client.join()
    for s in held: s.close()
    assert p.returncode == 0 and lines == count * passes, mode
    return took, ended

modes = ["plain", "served", "page", "slow"]
best = {m: float("inf") for m in modes}
end = dict(best)
for _ in range(repeats):
    for m in modes:
        took, ended = once(m)
        best[m], end[m] = min(best[m], took), min(end[m], ended)
count *= passes
print(f"{count} frames of {w}x{h}, least of {repeats} runs each")
for m in modes:
    print(f"  {m:7s} {count / best[m]:8.0f} frames/s  {best[m] / best['plain']:.3f} x the plain run's time;"
          f" the process ends {end[m] - best[m]:.2f} s after its last line")
PY
