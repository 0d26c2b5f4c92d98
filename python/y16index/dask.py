"""Stacks of frames too large for one machine, with Dask.

    >>> import dask.array as da, y16index.dask
    >>> stack = da.from_zarr("clips.zarr")            # (frames, height, width) uint16
    >>> table = y16index.dask.evaluate(stack, a=(256, 205, 384, 307), b=(0, 0, 128, 102))
    >>> table.compute()                                # a pandas DataFrame, frame order

Each chunk of whole frames becomes one partition, evaluated wherever the
active scheduler runs it: threads (the library call releases the GIL),
processes, or a dask.distributed cluster.
"""
import math

try:
    import dask
    import dask.array as da
    import dask.dataframe as dd
except ImportError as error:
    raise ImportError("y16index.dask needs Dask with its DataFrame part (Debian: apt-get install "
                      "python3-dask python3-pandas; pip: pip install 'dask[dataframe]')") from error

import numpy as np

from . import (RECORD_DTYPE, _check_dtype, _check_shape, _rectangle, _refuse_masked, evaluate_many,
               to_dataframe)

__all__ = ["evaluate"]


def evaluate(stack, a, b):
    """The figures of every frame of a dask array (frames, height, width) of
    uint16, as a dask DataFrame indexed by the frame number ("frame"), one
    column per figure, in frame order. Chunks must hold whole frames: split
    along the frames only. The frames, dtype and rectangles are checked here,
    before anything is computed."""
    if not isinstance(stack, da.Array):
        raise TypeError("expected a dask array (frames, height, width); wrap the data first, "
                        "e.g. dask.array.from_array(data, chunks=(64, -1, -1)) or "
                        f"dask.array.from_zarr(path), got {type(stack).__name__}")
    if stack.ndim != 3:
        raise ValueError("expected a 3-D stack of frames (frames, height, width), "
                         f"got {stack.ndim}-D shape {stack.shape}")
    _refuse_masked(stack._meta)
    _check_dtype(stack)
    if any(math.isnan(size) for size in stack.shape):
        raise ValueError(f"the stack's shape {stack.shape} is not known; "
                         "call stack.compute_chunk_sizes() first")
    count, height, width = stack.shape
    _check_shape(width, height)
    a = _rectangle("a", a, width, height)
    b = _rectangle("b", b, width, height)
    if len(stack.chunks[1]) > 1 or len(stack.chunks[2]) > 1:
        # Rechunking here could move a whole archive between machines unasked.
        raise ValueError(
            f"chunks split frames across height or width (chunk heights {stack.chunks[1]}, "
            f"widths {stack.chunks[2]}): each chunk must hold whole frames. Rechunk with "
            "stack.rechunk({1: -1, 2: -1}), or open the data with whole-frame chunks, e.g. "
            "chunks=(64, -1, -1)")

    meta = to_dataframe(np.empty(0, RECORD_DTYPE))
    parts, divisions, first = [], [], 0
    for block, size in zip(stack.to_delayed().ravel(), stack.chunks[0]):
        if size:
            parts.append(dask.delayed(_partition)(block, a, b, first))
            divisions.append(first)
        first += size
    if not parts:
        return dd.from_pandas(meta, npartitions=1)
    return dd.from_delayed(parts, meta=meta, divisions=divisions + [count - 1])


def _partition(block, a, b, first_frame):
    return to_dataframe(evaluate_many(block, a, b), first_frame=first_frame)
