#!/usr/bin/env python3
"""Writes samples/sequence.raw: four 384x288 thermal-like Y16 frames (raw,
little-endian, back to back). A warm object drifts right and warms up over a
sloping, vignetted background with noise; a few dead (0) and hot (65535)
pixels sit at fixed places, as on a real sensor. Deterministic: the same
bytes on every run."""
import math
import os
import struct

WIDTH, HEIGHT, FRAMES = 384, 288, 4


def lcg(state):
    return (state * 1664525 + 1013904223) & 0xFFFFFFFF


def frame(index, state):
    cx, cy = WIDTH / 2 - 24 + 16 * index, HEIGHT / 2
    warmth = 1800 + 150 * index
    samples = []
    for y in range(HEIGHT):
        for x in range(WIDTH):
            state = lcg(state)
            noise = (state >> 24) - 128  # about +-128 counts of sensor noise
            r2 = ((x - WIDTH / 2) ** 2 + (y - HEIGHT / 2) ** 2) / (WIDTH / 2) ** 2
            v = 7600 + 2 * x + y - 500 * r2 + noise / 4
            d2 = ((x - cx) / 40) ** 2 + ((y - cy) / 30) ** 2
            v += warmth * math.exp(-d2 * d2)  # a flat-topped warm blob
            samples.append(int(v))
    for i in range(24):
        samples[(i * 7919 * 13) % (WIDTH * HEIGHT)] = 0
        samples[(i * 104729 + 5003) % (WIDTH * HEIGHT)] = 65535
    return samples, state


def main():
    out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "sequence.raw")
    state = 2026
    with open(out, "wb") as f:
        for i in range(FRAMES):
            samples, state = frame(i, state)
            f.write(struct.pack("<%dH" % len(samples), *samples))
    print(out)


if __name__ == "__main__":
    main()
