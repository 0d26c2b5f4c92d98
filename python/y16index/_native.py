"""Finding and loading libGetIndexofY16, and the ctypes view of its record."""
import ctypes
import ctypes.util
import os
import sys
from functools import lru_cache

ENV_VAR = "Y16INDEX_LIBRARY"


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


def _bind(lib):
    fn = lib.GetIndexofY16
    fn.restype = IndexofY16
    fn.argtypes = [ctypes.POINTER(ctypes.c_uint16)] + [ctypes.c_int32] * 10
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
    here = os.path.dirname(os.path.abspath(__file__))
    for name in _file_names():
        path = os.path.join(here, name)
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


def library_path():
    """The path (or loader name) of the library in use, loading it if need be."""
    return _load()[0]


def get_index(samples, a, b, width, height):
    """Calls the library on a C-contiguous native uint16 array of width x height."""
    fn = _load()[1]
    pointer = samples.ctypes.data_as(ctypes.POINTER(ctypes.c_uint16))
    return fn(pointer, *a, *b, width, height)
