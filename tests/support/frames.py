"""Camera-like frames for the Python tests of the hosts."""
import os

import numpy as np


def thermal(w, h, seed):
    """A level of about 6,000 with noise, a gradient, a warm box, and six dead
    samples at 0 and six hot ones at 65535."""
    rng = np.random.default_rng(seed)
    frame = rng.normal(6000, 40, (h, w)) + np.arange(w)[None, :] * 3 + np.arange(h)[:, None]
    frame[h // 3: h // 2, w // 3: w // 2] += 900
    frame = frame.astype(np.uint16)
    frame.flat[rng.integers(0, w * h, 6)] = 0
    frame.flat[rng.integers(0, w * h, 6)] = 65535
    return frame


HERE = os.path.dirname(os.path.abspath(__file__))
SAMPLES = os.path.normpath(os.path.join(HERE, "..", "..", "samples", "sequence.raw"))


def sample_frames():
    """The frames of samples/sequence.raw, four of 384x288."""
    return np.fromfile(SAMPLES, dtype="<u2").reshape(-1, 288, 384)
