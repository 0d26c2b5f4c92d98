import multiprocessing
import tracemalloc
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


def same_records(x, y):
    """Field by field: the padding after half_diff holds whatever the call left."""
    return all(x[name].tobytes() == y[name].tobytes() for name in y16index.FIELDS)


def unaligned(frames):
    """The frames one byte into a buffer, so no sample is 2-byte aligned."""
    buffer = np.zeros(frames.nbytes + 1, np.uint8)
    view = np.ndarray(frames.shape, frames.dtype, buffer.data, offset=1)
    view[...] = frames
    return view


# Each layout against the same frames copied to a plain native stack.
LAYOUTS = {
    "big-endian": lambda f: f.astype(">u2"),
    "every other sample": lambda f: np.repeat(f, 2, axis=2)[:, :, ::2],
    "big-endian and strided": lambda f: np.repeat(f.astype(">u2"), 2, axis=2)[:, :, ::2],
    "cropped": lambda f: f[:, 3:-5, 7:-2],
    "every third frame, backwards": lambda f: f[::-3],
    "rows backwards": lambda f: f[:, ::-1],
    "unaligned": unaligned,
    "one column": lambda f: f[:, :, 5:6],
    "a gap between whole rows of frames": lambda f: f[:, :-1],
}


@pytest.mark.parametrize("layout", LAYOUTS.values(), ids=LAYOUTS.keys())
@pytest.mark.parametrize("jobs", [1, 3])
def test_evaluate_many_reads_any_layout_as_the_same_frames_copied(layout, jobs):
    frames = stack(7)
    view = layout(frames)
    a, b = (0, 0, view.shape[2], 2), (0, 1, 1, view.shape[1])
    expected = y16index.evaluate_many(np.ascontiguousarray(view, dtype=np.uint16), a, b)
    assert same_records(y16index.evaluate_many(view, a, b, jobs=jobs), expected)


@pytest.mark.parametrize("count, jobs", [(0, 4), (1, 8), (5, 8), (64, 2), (64, 5), (64, 64)])
def test_jobs_give_the_records_of_one_thread_in_frame_order(count, jobs):
    frames = stack(count)
    one = y16index.evaluate_many(frames, A, B)
    assert len(one) == count
    assert same_records(y16index.evaluate_many(frames, A, B, jobs=jobs), one)


def test_kept_threads_serve_callers_of_any_size_at_once_and_a_forked_child():
    # The threads are kept between calls: callers asking for different numbers
    # at the same time, and a child forked while they exist, get the records.
    frames = stack(48)
    one = y16index.evaluate_many(frames, A, B)
    with ThreadPoolExecutor(6) as callers:
        results = list(callers.map(lambda jobs: y16index.evaluate_many(frames, A, B, jobs=jobs),
                                   [2, 7, 3, 7, 16, 2]))
    assert all(same_records(r, one) for r in results)
    context = multiprocessing.get_context("fork")
    with context.Pool(1) as child:
        records = child.apply_async(y16index.evaluate_many, (frames, A, B), {"jobs": 4})
        assert same_records(records.get(timeout=60), one)


@pytest.mark.parametrize("jobs, error", [(0, ValueError), (-2, ValueError), (1.5, TypeError),
                                         ("4", TypeError), (True, TypeError)])
def test_jobs_must_be_a_whole_number_of_threads(jobs, error):
    with pytest.raises(error, match="jobs"):
        y16index.evaluate_many(stack(2), A, B, jobs=jobs)


@pytest.mark.parametrize("dtype, layout", [
    (">u2", lambda m: m),
    ("<u2", lambda m: m[:, 2:-2, 3:-3]),
    (">u2", lambda m: m[::2, :, ::2]),
], ids=["big-endian", "cropped", "big-endian, strided"])
def test_a_mapped_stack_costs_a_few_frames_of_memory_whatever_its_size(tmp_path, dtype, layout):
    # 1,000 frames of 160 x 120 (38 MB) mapped from a file, as a big archive
    # would be: the old evaluate_many copied the whole stack (a thousand
    # frames); reading in place allows a frame a thread and the records.
    count, height, width = 1000, 120, 160
    path = tmp_path / "clip.y16"
    stack(count, height, width).tofile(path)
    mapped = layout(np.memmap(path, dtype, "r", shape=(count, height, width)))
    frame_bytes = 2 * width * height
    a, b = (1, 1, 20, 20), (0, 0, 2, 2)
    for jobs in (1, 4):
        tracemalloc.start()
        try:
            records = y16index.evaluate_many(mapped, a, b, jobs=jobs)
            extra = tracemalloc.get_traced_memory()[1] - records.nbytes
        finally:
            tracemalloc.stop()
        assert extra < 10 * frame_bytes, (jobs, extra / frame_bytes)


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
