"""The library called directly through ctypes: the oracle that the figures of
every host (the tool, the GStreamer element, the tool's live inputs) must
equal bit for bit. Y16INDEX_LIB names the shared library."""
import ctypes
import os

import numpy as np

FIELDS = ["halfDiff", "mean", "stdDev", "nonUniformity", "contrastToNoise"]


class IndexofY16(ctypes.Structure):
    _fields_ = [("halfDiff", ctypes.c_int32), ("mean", ctypes.c_double), ("stdDev", ctypes.c_double),
                ("nonUniformity", ctypes.c_double), ("contrastToNoise", ctypes.c_double)]


_lib = ctypes.CDLL(os.environ["Y16INDEX_LIB"])
_lib.GetIndexofY16.restype = IndexofY16
_lib.GetIndexofY16.argtypes = [ctypes.POINTER(ctypes.c_uint16)] + [ctypes.c_int32] * 10


def default_rects(w, h):
    """The tool's and the element's defaults: A a quarter-size box at the centre, B the same box top left."""
    bw, bh = max(1, w // 4), max(1, h // 4)
    left, top = (w - bw) // 2, (h - bh) // 2
    return (left, top, left + bw, top + bh), (0, 0, bw, bh)


def oracle(frame, a=None, b=None):
    """The five figures of a 2-D uint16 frame, in FIELDS order; rectangles left
    out are the defaults."""
    h, w = frame.shape
    da, db = default_rects(w, h)
    data = np.ascontiguousarray(frame, dtype=np.uint16)
    r = _lib.GetIndexofY16(data.ctypes.data_as(ctypes.POINTER(ctypes.c_uint16)), *(a or da), *(b or db), w, h)
    return [getattr(r, name) for name in FIELDS]
