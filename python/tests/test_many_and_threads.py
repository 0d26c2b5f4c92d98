from concurrent.futures import ThreadPoolExecutor

import numpy as np
import pytest

import y16index

A, B = (40, 30, 80, 60), (0, 0, 32, 24)


def stack(count, height=96, width=128):
    rng = np.random.default_rng(3)
    return rng.integers(0, 65536, size=(count, height, width), dtype=np.uint16)


def test_evaluate_many_gives_one_record_per_frame():
    frames = stack(5)
    records = y16index.evaluate_many(frames, A, B)
    assert records.dtype == y16index.RECORD_DTYPE and records.dtype.itemsize == 40
    assert records.shape == (5,)
    for record, frame in zip(records, frames):
        assert y16index.Figures(*record.tolist()) == y16index.evaluate(frame, A, B)


def test_evaluate_many_accepts_a_big_endian_strided_stack():
    frames = stack(3)
    view = np.repeat(frames.astype(">u2"), 2, axis=2)[:, :, ::2]
    assert (y16index.evaluate_many(view, A, B) == y16index.evaluate_many(frames, A, B)).all()


@pytest.mark.parametrize("frames, error", [
    (np.zeros((4, 4), np.uint16), ValueError),
    (np.zeros((2, 4, 4), np.int32), TypeError),
])
def test_evaluate_many_rejects_what_is_not_a_stack_of_uint16(frames, error):
    with pytest.raises(error):
        y16index.evaluate_many(frames, (0, 0, 1, 1), (0, 0, 1, 1))


def test_evaluate_many_checks_rectangles_against_the_frames():
    with pytest.raises(ValueError, match="rectangle b"):
        y16index.evaluate_many(stack(2), A, (0, 0, 129, 1))


def test_threads_agree_with_serial_results():
    frames = stack(64, 480, 640)
    serial = [y16index.evaluate(frame, A, B) for frame in frames]
    with ThreadPoolExecutor(max_workers=8) as pool:
        parallel = list(pool.map(lambda frame: y16index.evaluate(frame, A, B), frames))
    assert parallel == serial
