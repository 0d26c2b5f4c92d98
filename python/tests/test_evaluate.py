import array
import math

import numpy as np
import pytest

import y16index

A, B = (2, 2, 4, 4), (0, 0, 2, 2)


def ramp():
    """The 4 x 4 frame whose sample at column x, row y is 10 * y + x."""
    return (10 * np.arange(4)[:, None] + np.arange(4)).astype(np.uint16)


def int_mean(block):
    rows = [sum(int(v) for v in row) // len(row) for row in block]
    return sum(rows) // len(rows)


def deviation(block, centre):
    total = 0.0
    for row in block:
        total += sum(float((int(v) - centre) ** 2) for v in row) / len(row)
    return math.sqrt(total / len(block))


def oracle(frame, a, b):
    """The figures written out plainly, for frames of fewer than 1,000 samples."""
    h = len(frame) // 2
    mean = int_mean(frame)
    kept = [int(v) for v in frame.ravel() if 0 < v < 65535]
    m = sum(kept) // len(kept)
    spread = math.sqrt(sum(float((v - m) ** 2) for v in kept) / len(kept))
    region_a = frame[a[1]:a[3], a[0]:a[2]]
    region_b = frame[b[1]:b[3], b[0]:b[2]]
    mb = int_mean(region_b)
    return y16index.Figures(abs(int_mean(frame[-h:]) - int_mean(frame[:h])), float(mean),
                            deviation(frame, mean), spread / m,
                            (int_mean(region_a) - mb) / deviation(region_b, mb))


def test_the_ramp_gives_the_worked_example_figures():
    assert y16index.evaluate(ramp(), a=A, b=B) == y16index.Figures(
        20, 16.0, math.sqrt(126.5), math.sqrt(1735 / 15) / 17, 4.356649189097367)


def test_wide_frame_and_rectangles_reach_the_library_in_order():
    # Not square, odd height, asymmetric rectangles: any swap of width and
    # height, of a and b, or of a rectangle's coordinates shows.
    rng = np.random.default_rng(7)
    frame = rng.integers(1, 4000, size=(5, 9), dtype=np.uint16)
    a, b = (1, 0, 8, 2), (3, 2, 9, 5)
    assert y16index.evaluate(frame, a, b) == oracle(frame, a, b)
    assert y16index.evaluate(frame, b, a) == oracle(frame, b, a)


def big_endian(f):
    return f.astype(">u2")


def window(f):
    """The frame as a view into a larger one: rows are not back to back."""
    big = np.zeros((f.shape[0] + 2, f.shape[1] + 4), f.dtype)
    big[1:-1, 2:-2] = f
    return big[1:-1, 2:-2]


@pytest.mark.parametrize("make", [
    lambda f: np.asfortranarray(f),
    lambda f: np.repeat(f, 2, axis=1)[:, ::2],        # strided view
    window,
    big_endian,
    lambda f: window(big_endian(f)),
], ids=["fortran", "strided", "window", "big-endian", "big-endian-window"])
def test_any_array_layout_gives_the_same_figures(make):
    frame = ramp()
    assert y16index.evaluate(make(frame), A, B) == y16index.evaluate(frame, A, B)


@pytest.mark.parametrize("make", [
    lambda f: f.tobytes(),
    lambda f: bytearray(f.tobytes()),
    lambda f: array.array("H", f.ravel().tolist()),
    lambda f: memoryview(f.ravel()),
    lambda f: f.ravel(),
], ids=["bytes", "bytearray", "array", "memoryview", "1-D array"])
def test_buffers_with_width_and_height_give_the_array_figures(make):
    frame = ramp()
    assert (y16index.evaluate(make(frame), A, B, width=4, height=4)
            == y16index.evaluate(frame, A, B))


@pytest.mark.parametrize("frame, sizes, error, words", [
    (np.zeros((4, 4), np.int16), {}, TypeError, "uint16"),
    (np.zeros((4, 4), np.float64), {}, TypeError, "uint16"),
    (np.zeros((4, 4), np.uint8), {}, TypeError, "uint16"),
    (array.array("h", [0] * 16), dict(width=4, height=4), TypeError, "uint16"),
    (np.zeros(16, np.uint16), {}, ValueError, "2-D"),
    (np.zeros((2, 4, 4), np.uint16), {}, ValueError, "2-D"),
    (np.zeros((1, 4), np.uint16), {}, ValueError, "2 rows"),
    (np.zeros((4, 0), np.uint16), {}, ValueError, "1 column"),
    (bytes(30), dict(width=4, height=4), ValueError, "32 bytes"),
    (array.array("H", [0] * 15), dict(width=4, height=4), ValueError, "16 samples"),
    (np.zeros((4, 8), np.uint16), dict(width=4, height=8), ValueError, "(8, 4)"),
    (bytes(32), dict(width=4), TypeError, "both"),
    (bytes(32), {}, ValueError, "2-D"),
], ids=["int16", "float", "uint8", "signed buffer", "1-D", "3-D", "one row", "no column",
        "short bytes", "short buffer", "shape mismatch", "width only", "bytes without sizes"])
def test_wrong_frames_say_what_was_expected(frame, sizes, error, words):
    with pytest.raises(error, match=words.replace("(", r"\(").replace(")", r"\)")):
        y16index.evaluate(frame, (0, 0, 1, 1), (0, 0, 1, 1), **sizes)


@pytest.mark.parametrize("rect, error, words", [
    ((1, 0, 0, 1), ValueError, "empty or inverted"),    # would throw in the library
    ((0, 1, 1, 0), ValueError, "empty or inverted"),    # would throw in the library
    ((2, 2, 2, 3), ValueError, "empty or inverted"),
    ((3, 3, 1, 1), ValueError, "empty or inverted"),
    ((0, 0, 5, 2), ValueError, "outside"),
    ((-1, 0, 2, 2), ValueError, "outside"),
    ((0, 2, 1, 5), ValueError, "outside"),
    ((0, 0, 1), ValueError, "four integers"),
    ((0, 0, 1.5, 2), TypeError, "four integers"),
    (None, TypeError, "four integers"),
])
@pytest.mark.parametrize("name", ["a", "b"])
def test_bad_rectangles_are_named(rect, error, words, name):
    rects = {"a": A, "b": B, name: rect}
    with pytest.raises(error, match=f"rectangle {name}.*{words}|{words}.*rectangle {name}"):
        y16index.evaluate(ramp(), **rects)


def test_numpy_integers_are_accepted_as_coordinates():
    a = tuple(np.int64(v) for v in A)
    assert y16index.evaluate(ramp(), a, B) == y16index.evaluate(ramp(), A, B)


def test_figures_are_frozen():
    figures = y16index.evaluate(ramp(), A, B)
    with pytest.raises(AttributeError):
        figures.mean = 0.0
