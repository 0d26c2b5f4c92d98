"""Writes raw Y16 sequences of thermal-like 640x512 frames for the
benchmarks: 16 different frames (a slope, a warm object, noise, a few dead
and hot pixels), over and over, FRAMES of them into each PATH.
    python3 bench/thermal_frames.py FRAMES PATH..."""
import sys

import numpy as np

rng = np.random.default_rng(7)
w, h = 640, 512
frames = []
for i in range(16):
    f = rng.normal(8000, 40, (h, w)) + np.arange(w)[None, :] * 2 + np.arange(h)[:, None]
    f[200:300, 250:400] += 600 + 10 * i
    f = f.astype(np.uint16)
    f.flat[rng.integers(0, w * h, 40)] = 0
    f.flat[rng.integers(0, w * h, 40)] = 65535
    frames.append(f.astype("<u2").tobytes())
count = int(sys.argv[1])
for path in sys.argv[2:]:
    with open(path, "wb") as out:
        for i in range(count):
            out.write(frames[i % 16])
