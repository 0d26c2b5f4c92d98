"""Quality figures of raw Y16 thermal frames, over libGetIndexofY16.

    >>> import numpy as np, y16index
    >>> frame = np.arange(16, dtype=np.uint16).reshape(4, 4)
    >>> y16index.evaluate(frame, a=(2, 2, 4, 4), b=(0, 0, 2, 2)).half_diff
    8

Every argument is checked here, before the library is called, so that a bad
rectangle is a ValueError and never the library's C++ exception.

read_raw and read_pgm map files of frames as stacks for evaluate_many;
read_tiff (tifffile), read_png (Pillow), to_dataframe (pandas) and
y16index.dask (Dask) import what they need only when used, so none of it is
needed for the rest.
"""
import operator
import os
import threading
from concurrent.futures import ThreadPoolExecutor
from dataclasses import dataclass

import numpy as np

from ._native import ENV_VAR, get_index, get_index_stack, library_path
from .files import check_frame_size as _check_shape
from .files import read_pgm, read_png, read_raw, read_tiff

__all__ = ["Figures", "RECORD_DTYPE", "FIELDS", "evaluate", "evaluate_many", "to_dataframe",
           "read_raw", "read_pgm", "read_tiff", "read_png", "library_path", "ENV_VAR"]
__version__ = "1.0.0"

# One record of evaluate_many; the same 40-byte layout as the C record.
RECORD_DTYPE = np.dtype([("half_diff", np.int32), ("mean", np.float64),
                         ("std_dev", np.float64), ("non_uniformity", np.float64),
                         ("contrast_to_noise", np.float64)], align=True)
FIELDS = RECORD_DTYPE.names


@dataclass(frozen=True)
class Figures:
    """The five figures of merit of one frame."""
    half_diff: int
    mean: float
    std_dev: float
    non_uniformity: float
    contrast_to_noise: float


def evaluate(frame, a, b, *, width=None, height=None):
    """The five figures of one frame.

    frame: a 2-D numpy array of uint16 (height rows of width samples), in any
    layout or byte order; or, with width= and height=, any buffer of
    width * height 16-bit unsigned samples (bytes are read in the machine's
    byte order). a, b: the signal and the reference rectangle, each
    (left, top, right, bottom) with right and bottom exclusive, non-empty and
    inside the frame.
    """
    samples = _as_samples(_as_frame(frame, width, height))
    height, width = samples.shape
    a = _rectangle("a", a, width, height)
    b = _rectangle("b", b, width, height)
    r = get_index(samples, a, b, width, height)
    return Figures(r.halfDiff, r.mean, r.stdDev, r.nonUniformity, r.contrastToNoise)


def evaluate_many(frames, a, b, *, jobs=1):
    """The figures of every frame of a 3-D stack (frames, height, width), as a
    numpy structured array of RECORD_DTYPE with one record per frame.

    The stack may be in any byte order and layout (a big-endian memmap, a
    crop, every other frame): frames are read where they lie, and those that
    need it are converted one at a time, so the extra memory is a frame per
    thread. jobs: the number of threads sharing the frames (the library call
    runs without the GIL)."""
    _refuse_masked(frames)
    stack = np.asarray(frames)
    if stack.ndim != 3:
        raise ValueError("expected a 3-D stack of frames (frames, height, width), "
                         f"got {stack.ndim}-D shape {stack.shape}")
    _check_dtype(stack)
    count, height, width = stack.shape
    _check_shape(width, height)
    a = _rectangle("a", a, width, height)
    b = _rectangle("b", b, width, height)
    jobs = _jobs(jobs)
    records = np.empty(count, dtype=RECORD_DTYPE)
    if jobs == 1 or count < 2:
        get_index_stack(stack, a, b, records)
        return records
    # Up to four slices a thread, taken by the threads as they come free, so
    # that a thread slowed by other work on the machine holds up little; but
    # slices of at least 8 frames where that still keeps every thread busy:
    # each slice costs some Python under the GIL.
    parts = min(count, max(jobs, min(4 * jobs, count // 8)))
    bounds = np.linspace(0, count, parts + 1).astype(np.int64)
    slices = iter([slice(start, stop) for start, stop in zip(bounds[:-1], bounds[1:])])
    taking = threading.Lock()

    def take_slices():
        while True:
            with taking:
                part = next(slices, None)
            if part is None:
                return
            get_index_stack(stack[part], a, b, records[part])
    pool = _thread_pool(jobs)
    threads = [pool.submit(take_slices) for _ in range(min(jobs, count))]
    for thread in threads:
        thread.result()  # re-raises a slice's error
    return records


# The threads are kept for later calls: starting them for each call would cost
# more than a small stack's frames. One pool, as large as the most jobs asked
# for so far (each call runs on `jobs` of its threads); a smaller one left for
# a larger ends its threads once its calls are done. A forked child starts
# afresh, as the parent's threads are not in it.
_pool, _pool_size = None, 0
_pool_lock = threading.Lock()


def _thread_pool(jobs):
    global _pool, _pool_size
    with _pool_lock:
        if _pool_size < jobs:
            _pool, _pool_size = ThreadPoolExecutor(jobs, thread_name_prefix="y16index"), jobs
        return _pool


def _forget_pool():
    global _pool, _pool_size, _pool_lock
    _pool, _pool_size, _pool_lock = None, 0, threading.Lock()


if hasattr(os, "register_at_fork"):
    os.register_at_fork(after_in_child=_forget_pool)


def _jobs(jobs):
    if isinstance(jobs, bool):
        raise TypeError(f"jobs must be a whole number of threads, got {jobs!r}")
    try:
        jobs = operator.index(jobs)
    except TypeError:
        raise TypeError(f"jobs must be a whole number of threads, got {jobs!r}") from None
    if jobs < 1:
        raise ValueError(f"jobs must be at least 1, got {jobs}")
    return jobs


def to_dataframe(records, *, first_frame=0):
    """evaluate_many's records as a pandas DataFrame: a row per frame in frame
    order, indexed by the frame number ("frame", counted from first_frame),
    one column per figure. Needs pandas, imported only here."""
    try:
        import pandas
    except ImportError as error:
        raise ImportError("y16index.to_dataframe needs pandas, which is not installed "
                          "(Debian: apt-get install python3-pandas; pip: pip install pandas)"
                          ) from error
    records = np.asarray(records)
    if records.ndim != 1 or not set(FIELDS) <= set(records.dtype.names or ()):
        raise TypeError("expected the records of evaluate_many (a 1-D array of RECORD_DTYPE), "
                        f"got dtype {records.dtype} shape {records.shape}")
    first_frame = operator.index(first_frame)
    index = pandas.RangeIndex(first_frame, first_frame + len(records), name="frame")
    return pandas.DataFrame({name: records[name] for name in FIELDS}, index=index)


def __getattr__(name):
    # y16index.dask loads on first use, so that Dask stays optional.
    if name == "dask":
        import importlib
        return importlib.import_module(".dask", __name__)
    raise AttributeError(f"module {__name__!r} has no attribute {name!r}")


def _probe():
    """The bytes of the records of a small fixed frame, for y16index.dask to
    compare a worker's library with the client's: two that agree here are
    taken to be the same build."""
    frame = (np.arange(6 * 8, dtype=np.uint32).reshape(1, 6, 8) * 1361 % 65536).astype(np.uint16)
    records = evaluate_many(frame, (4, 2, 8, 6), (0, 0, 3, 3))
    return b"".join(records[name].tobytes() for name in FIELDS)  # not the padding


def _refuse_masked(frames):
    if isinstance(frames, np.ma.MaskedArray):
        raise TypeError("masked arrays are not accepted: the library would read every sample "
                        "and ignore the mask; pass frames.filled(value) or frames.data to "
                        "evaluate every sample on purpose")


def _as_frame(frame, width, height):
    """A 2-D array view of the frame, whatever form it came in."""
    _refuse_masked(frame)
    if (width is None) != (height is None):
        raise TypeError("give both width= and height=, or neither")
    if width is None:
        array = np.asarray(frame)
        if array.ndim != 2:
            raise ValueError("expected a 2-D array of shape (height, width), or a buffer "
                             f"with width= and height=; got {array.ndim}-D shape {array.shape}")
        return array
    width, height = operator.index(width), operator.index(height)
    _check_shape(width, height)
    if isinstance(frame, np.ndarray):
        array = frame
        if array.ndim == 2 and array.shape != (height, width):
            raise ValueError(f"frame has shape {array.shape}, but width={width} and "
                             f"height={height} need ({height}, {width})")
    else:
        view = memoryview(frame)
        if view.itemsize == 1 and view.format in ("B", "b", "c"):
            if view.nbytes != 2 * width * height:
                raise ValueError(f"expected {2 * width * height} bytes ({width} x {height} "
                                 f"16-bit samples), got {view.nbytes}")
            array = np.frombuffer(view.tobytes() if not view.c_contiguous else view,
                                  dtype=np.uint16)
        else:
            array = np.asarray(view)
    if array.size != width * height:
        raise ValueError(f"expected width * height = {width * height} samples, got {array.size}")
    _check_dtype(array)
    return array.reshape(height, width)


def _check_dtype(array):
    if array.dtype.kind != "u" or array.dtype.itemsize != 2:
        raise TypeError(f"expected 16-bit unsigned samples (uint16), got dtype {array.dtype}")


def _as_samples(array):
    """C-contiguous native-order uint16, copying only when the layout needs it;
    the last two axes are height and width."""
    _check_dtype(array)
    height, width = array.shape[-2:]
    _check_shape(width, height)
    return np.ascontiguousarray(array, dtype=np.uint16)


def _rectangle(name, rect, width, height):
    try:
        left, top, right, bottom = map(operator.index, rect)
    except TypeError:
        raise TypeError(f"rectangle {name} must be four integers (left, top, right, bottom), "
                        f"got {rect!r}") from None
    except ValueError:
        raise ValueError(f"rectangle {name} must be four integers (left, top, right, bottom), "
                         f"got {rect!r}") from None
    if 0 <= left < right <= width and 0 <= top < bottom <= height:
        return left, top, right, bottom
    shown = f"rectangle {name}=({left}, {top}, {right}, {bottom})"
    if not (left < right and top < bottom):
        raise ValueError(f"{shown} is empty or inverted: needs left < right and top < bottom")
    raise ValueError(f"{shown} reaches outside the frame: needs 0 <= left < right <= "
                     f"{width} and 0 <= top < bottom <= {height}")
