"""Finding and loading libGetIndexofY16 and the package's stack loop, and the
ctypes view of the library's record."""
import ctypes
import ctypes.util
import os
import sys
from functools import lru_cache

import numpy as np

ENV_VAR = "Y16INDEX_LIBRARY"
HERE = os.path.dirname(os.path.abspath(__file__))


class IndexofY16(ctypes.Structure):
    """The library's 40-byte result record, natural alignment."""
    _fields_ = [("halfDiff", ctypes.c_int32), ("mean", ctypes.c_double),
                ("stdDev", ctypes.c_double), ("nonUniformity", ctypes.c_double),
                ("contrastToNoise", ctypes.c_double)]


def _file_names():
    if sys.platform == "win32":
        return ["GetIndexofY16.dll", "libGetIndexofY16.dll"]
    if sys.platform == "darwin":
        return ["libGetIndexofY16.1.dylib", "libGetIndexofY16.dylib"]
    return ["libGetIndexofY16.so.1", "libGetIndexofY16.so"]


STACK_LOOP_FILE = "y16index_stack.dll" if sys.platform == "win32" else "y16index_stack.so"


def _bind(lib):
    fn = lib.GetIndexofY16
    fn.restype = IndexofY16
    # The frame goes in as an address (an int), which costs far less per call
    # than building a ctypes pointer.
    fn.argtypes = [ctypes.c_void_p] + [ctypes.c_int32] * 10
    return fn


@lru_cache(maxsize=None)
def _load():
    """Returns (path, bound function); raises OSError listing every place tried."""
    explicit = os.environ.get(ENV_VAR)
    if explicit:
        # A library named on purpose is never silently swapped for another.
        try:
            return explicit, _bind(ctypes.CDLL(explicit))
        except (OSError, AttributeError) as error:
            raise OSError(f"cannot load {ENV_VAR}={explicit}: {error}") from error

    tried = [f"{ENV_VAR}: not set"]
    for name in _file_names():
        path = os.path.join(HERE, name)
        if os.path.exists(path):
            try:
                return path, _bind(ctypes.CDLL(path))
            except (OSError, AttributeError) as error:
                tried.append(f"{path}: {error}")
        else:
            tried.append(f"{path}: no such file")

    found = ctypes.util.find_library("GetIndexofY16")
    for name in _file_names() + ([found] if found else []):
        try:
            return name, _bind(ctypes.CDLL(name))
        except (OSError, AttributeError) as error:
            tried.append(f"{name} on the loader's search path: {error}")
    raise OSError("libGetIndexofY16 not found; looked at:\n  " + "\n  ".join(tried)
                  + f"\nInstall the library, or set {ENV_VAR} to its full path.")


@lru_cache(maxsize=None)
def _stack_loop():
    """The stack loop bound to the library in use, or None where the package
    was not built (a plain copy of its folder): callers then loop in Python.
    Loaded with CDLL, so that every call releases the GIL."""
    path = os.path.join(HERE, STACK_LOOP_FILE)
    if not os.path.exists(path):
        return None
    loop = ctypes.CDLL(path).EvaluateStack
    loop.restype = None
    loop.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_int64, ctypes.c_int32,
                     ctypes.c_int32, ctypes.c_int64, ctypes.c_int64, ctypes.c_int64,
                     ctypes.c_int32, ctypes.c_void_p, ctypes.POINTER(ctypes.c_int32),
                     ctypes.c_void_p]
    get_index = ctypes.cast(_load()[1], ctypes.c_void_p)
    return lambda *args: loop(get_index, *args)


def library_path():
    """The path (or loader name) of the library in use, loading it if need be."""
    return _load()[0]


def get_index(samples, a, b, width, height):
    """Calls the library on a C-contiguous native uint16 array of width x height."""
    return _load()[1](samples.ctypes.data, *a, *b, width, height)


def get_index_stack(stack, a, b, records):
    """Fills records (a C-contiguous array of the record layout, one per frame)
    from a 3-D stack of 16-bit unsigned samples in any byte order and layout
    (frames, height, width), converting one frame at a time where the layout
    needs it, so the extra memory is one frame whatever the stack's size."""
    count, height, width = stack.shape
    if count == 0:
        return
    loop = _stack_loop()
    if loop is None:
        fn = _load()[1]
        view = (IndexofY16 * count).from_buffer(records)
        for i in range(count):
            frame = np.ascontiguousarray(stack[i], dtype=np.uint16)
            view[i] = fn(frame.ctypes.data, *a, *b, width, height)
        return
    # A step along an axis of one element is never taken; numpy may give it any value.
    frame_step, row_step, column_step = stack.strides
    if width == 1:
        column_step = 2
    scratch = np.empty(width * height, np.uint16)
    rects = (ctypes.c_int32 * 8)(*a, *b)
    loop(stack.ctypes.data, count, width, height, frame_step, row_step, column_step,
         0 if stack.dtype.isnative else 1, scratch.ctypes.data, rects, records.ctypes.data)
