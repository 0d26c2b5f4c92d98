"""Quality figures of raw Y16 thermal frames, over libGetIndexofY16.

    >>> import numpy as np, y16index
    >>> frame = np.arange(16, dtype=np.uint16).reshape(4, 4)
    >>> y16index.evaluate(frame, a=(2, 2, 4, 4), b=(0, 0, 2, 2)).half_diff
    8

Every argument is checked here, before the library is called, so that a bad
rectangle is a ValueError and never the library's C++ exception.

to_dataframe (pandas) and y16index.dask (Dask) are imported only when used,
so neither is needed for the rest.
"""
import operator
from dataclasses import dataclass

import numpy as np

from ._native import ENV_VAR, get_index, get_index_stack, library_path

__all__ = ["Figures", "RECORD_DTYPE", "FIELDS", "evaluate", "evaluate_many", "to_dataframe",
           "library_path", "ENV_VAR"]
__version__ = "1.0.0"

INT32_MAX = 2**31 - 1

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


def evaluate_many(frames, a, b):
    """The figures of every frame of a 3-D stack (frames, height, width), as a
    numpy structured array of RECORD_DTYPE with one record per frame."""
    _refuse_masked(frames)
    stack = np.asarray(frames)
    if stack.ndim != 3:
        raise ValueError("expected a 3-D stack of frames (frames, height, width), "
                         f"got {stack.ndim}-D shape {stack.shape}")
    stack = _as_samples(stack)
    _, height, width = stack.shape
    a = _rectangle("a", a, width, height)
    b = _rectangle("b", b, width, height)
    records = np.empty(len(stack), dtype=RECORD_DTYPE)
    get_index_stack(stack, a, b, records)
    return records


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


def _check_shape(width, height):
    if width < 1 or height < 2:
        raise ValueError(f"a frame needs at least 1 column and 2 rows, got width {width} "
                         f"and height {height}")
    if width > INT32_MAX or height > INT32_MAX:
        raise ValueError(f"width and height must each be at most {INT32_MAX}")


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
