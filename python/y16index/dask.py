"""Archives of frames too large for one machine, with Dask.

    >>> import y16index.dask
    >>> archive = y16index.dask.from_raw(paths, width=640, height=512)
    >>> table = y16index.dask.evaluate(archive, a=(256, 205, 384, 307), b=(0, 0, 128, 102))
    >>> table.compute()                  # pandas: file, frame within it, the figures

from_raw and from_pgm describe an archive of files: each chunk of frames is
one task that maps its part of its files on the worker and evaluates it, so
the graph holds paths and offsets, never data. evaluate also takes any dask
array (frames, height, width) of uint16, one task a chunk on top of the
array's own. With a dask.distributed client, evaluate first asks every
worker which package and library it runs, and stops with the worker's name
when one differs or cannot import the package: such a worker would otherwise
leave the computation waiting for ever.
"""
import math
import os

try:
    import dask
    import dask.array as da
    import dask.dataframe as dd
    import pandas
    from dask.base import tokenize
    from dask.highlevelgraph import HighLevelGraph
    from dask.system import CPU_COUNT
except ImportError as error:
    raise ImportError("y16index.dask needs Dask with its DataFrame part (Debian: apt-get install "
                      "python3-dask python3-pandas; pip: pip install 'dask[dataframe]')") from error

import numpy as np

from . import (FIELDS, RECORD_DTYPE, __version__, _check_dtype, _check_shape, _probe, _rectangle,
               _refuse_masked, evaluate_many, to_dataframe)
from .files import pgm_file_layout, raw_layout

__all__ = ["Archive", "from_raw", "from_pgm", "evaluate", "check_workers"]


class Archive:
    """Files of frames of one size, as one stack of frames in file order, split
    into chunks of frames_per_chunk frames (the last one shorter); a chunk may
    span files. chunks: for each, its pieces, (path, layout, first frame in
    the file, frame count) each, and its first frame in the archive."""

    def __init__(self, width, height, files, frames_per_chunk):
        self.width, self.height = width, height
        self.files = [path for path, _ in files]
        self.chunks, self.frames = [], 0
        pieces, size = [], 0  # of the chunk being filled
        for path, layout in files:
            first = 0
            while first < layout.frames:
                count = min(frames_per_chunk - size, layout.frames - first)
                pieces.append((path, layout, first, count))
                size += count
                first += count
                if size == frames_per_chunk:
                    self.chunks.append((tuple(pieces), self.frames))
                    self.frames += size
                    pieces, size = [], 0
        if pieces:
            self.chunks.append((tuple(pieces), self.frames))
            self.frames += size
        self.token = tokenize(width, height, frames_per_chunk,
                              [(path, layout, _modified(path)) for path, layout in files])

    def __repr__(self):
        return (f"<y16index.dask.Archive: {len(self.files)} files, {self.frames} frames of "
                f"{self.width}x{self.height} in {len(self.chunks)} chunks>")

    def to_dask_array(self):
        """The archive as a dask array (frames, height, width), one task a
        chunk mapping its part of its file (a chunk that spans files is
        copied into one array)."""
        if not self.chunks:
            return da.empty((0, self.height, self.width), dtype="<u2")
        name = "y16index-frames-" + self.token
        graph = {(name, i, 0, 0): (_map_pieces, pieces)
                 for i, (pieces, _) in enumerate(self.chunks)}
        sizes = tuple(sum(piece[3] for piece in pieces) for pieces, _ in self.chunks)
        chunks = (sizes, (self.height,), (self.width,))
        return da.Array(graph, name, chunks, dtype=np.dtype(self.chunks[0][0][0][1].dtype))


# Chunks of at most this many bytes of frames by default: a task's work
# (about 35 ms of one core) then dwarfs Dask's cost a task (about a
# millisecond).
CHUNK_BYTES = 512 << 20
# And of at least this many, where a small archive is cut finer so that its
# chunks go evenly round the workers.
FEWEST_CHUNK_BYTES = CHUNK_BYTES // 4


def from_raw(paths, width, height, *, frames_per_chunk=None):
    """An archive of raw files of little-endian Y16 frames back to back. Each
    file's size is read here, so the files must be at the same paths here
    and on every worker; a partial last frame or an empty file is an error
    naming the file. Paths with a protocol (s3://..., memory://...) are read
    through fsspec, a chunk's byte range at a time. The files are one stack
    of frames in their order, cut every frames_per_chunk frames; a chunk
    may span files. By default a chunk holds at most CHUNK_BYTES of frames
    (819 of 640x512), and the chunks are a whole number of rounds over the
    worker threads of the current dask.distributed client (without one,
    over this machine's cores), so that the last round keeps every worker
    busy; a small archive is cut no finer than FEWEST_CHUNK_BYTES."""
    width, height, frames_per_chunk = _sizes(width, height, frames_per_chunk)
    files = []
    for path in _path_list(paths):
        try:
            layout = raw_layout(_size(path), width, height)
        except ValueError as error:
            raise ValueError(f"{path}: {error}") from None
        files.append((path, layout))
    return Archive(width, height, files, frames_per_chunk or _even_chunks(files, width, height))


def from_pgm(paths, *, frames_per_chunk=None):
    """An archive of binary 16-bit PGM files (see y16index.read_pgm), every
    image of one size. Each file's headers are read here."""
    files = []
    size = None
    for path in _path_list(paths):
        if _protocol(path):
            raise ValueError(f"{path}: PGM archives are read from files; copy them locally, "
                             "or store the frames raw")
        try:
            layout = pgm_file_layout(path)
        except ValueError as error:
            raise ValueError(f"{path}: {error}") from None
        if size and size != (layout.width, layout.height):
            raise ValueError(f"{path}: frames of {layout.width}x{layout.height}, the first file's "
                             f"are {size[0]}x{size[1]}")
        size = (layout.width, layout.height)
        files.append((path, layout))
    if not files:
        raise ValueError("no files given")
    _, _, frames_per_chunk = _sizes(*size, frames_per_chunk)
    return Archive(*size, files, frames_per_chunk or _even_chunks(files, *size))


def evaluate(stack, a, b, *, probe_workers=True):
    """The figures of every frame, as a dask DataFrame in frame order.

    stack: an Archive (from_raw, from_pgm): the table has the columns `file`
    (its path) and `frame` (within that file) before the figures, indexed by
    the frame's place in the whole archive ("index"). Or a dask array
    (frames, height, width) of uint16 chunked along the frames only: the
    table is indexed by the frame number ("frame"). The frames, dtype and
    rectangles are checked here, before anything is computed, and, with a
    dask.distributed client and probe_workers, every worker (see
    check_workers)."""
    if isinstance(stack, Archive):
        table = _evaluate_archive(stack, a, b)
    else:
        table = _evaluate_array(stack, a, b)
    if probe_workers:
        client = _current_client()
        if client is not None:
            check_workers(client)
    return table


def check_workers(client, *, timeout=30):
    """Asks every worker of the client's cluster, at once, which y16index it
    imports and what its library gives for a small frame, and raises
    RuntimeError naming each worker that cannot import the package, runs
    another version of it, gives other figures, or does not answer within
    timeout seconds. A cluster without workers is an error too: its tasks
    would wait for ever."""
    # eval and a string, so that a worker without the package can still run
    # the probe and say so, instead of failing to unpickle it.
    probe = ("(lambda y: (getattr(y, '__version__', None),) + tuple(getattr(y, name, "
             "lambda: None)() for name in ('_probe', 'library_path')))(__import__('y16index'))")
    try:
        answers = client.run(eval, probe, on_error="return", callback_timeout=timeout)
    except (TimeoutError, OSError) as error:
        raise RuntimeError(f"the workers did not all answer within {timeout} s ({error!r}); "
                           "check that they are running and can reach the scheduler") from None
    if not answers:
        raise RuntimeError(f"the cluster at {client.scheduler.address} has no workers: start "
                           "some (dask worker ADDRESS), or pass probe_workers=False to evaluate "
                           "if workers are yet to come")
    expected = _probe()
    problems = []
    for worker, answer in sorted(answers.items()):
        if isinstance(answer, ImportError):
            problems.append(f"worker {worker} cannot import y16index ({type(answer).__name__}: "
                            f"{answer}): install the package into the Python that runs the "
                            "worker")
        elif isinstance(answer, BaseException):
            problems.append(f"worker {worker} fails to run y16index ({type(answer).__name__}: "
                            f"{answer})")
        elif answer[0] != __version__:
            problems.append(f"worker {worker} runs y16index {answer[0]}, this client "
                            f"{__version__}: install the same wheel on every worker")
        elif answer[1] != expected:
            problems.append(f"worker {worker}'s library ({answer[2]}) gives other figures than "
                            "this client's: install the same wheel on every worker")
    if problems:
        raise RuntimeError("\n".join(problems))


def _current_client():
    try:
        from distributed import default_client
    except ImportError:
        return None
    try:
        client = default_client()
    except ValueError:
        return None
    # A client is only used when it is what computes: dask.config may name
    # another scheduler.
    return client if dask.config.get("scheduler", None) in (None, "dask.distributed") else None


def _evaluate_archive(archive, a, b):
    a = _rectangle("a", a, archive.width, archive.height)
    b = _rectangle("b", b, archive.width, archive.height)
    meta = _archive_table(np.empty(0, RECORD_DTYPE), (), 0)
    if not archive.chunks:
        return dd.from_pandas(meta, npartitions=1)
    divisions = [first for _, first in archive.chunks] + [archive.frames - 1]
    return dd.from_map(_evaluate_chunk, archive.chunks, args=(a, b), meta=meta,
                       divisions=divisions, enforce_metadata=False, label="y16index-evaluate",
                       token=tokenize(archive.token, a, b))


def _evaluate_chunk(chunk, a, b):
    pieces, first_in_archive = chunk
    records = [evaluate_many(_map_chunk(*piece), a, b) for piece in pieces]
    return _archive_table(records[0] if len(records) == 1 else np.concatenate(records), pieces,
                          first_in_archive)


def _archive_table(records, pieces, first):
    """The table of a chunk: `records` of its pieces, (path, layout, first
    frame in the file, frame count) each, back to back."""
    index = pandas.RangeIndex(first, first + len(records), name="index")
    files = np.empty(len(records), dtype=object)
    frames = np.empty(len(records), dtype=np.int64)
    at = 0
    for path, _, first_in_file, count in pieces:
        files[at:at + count] = path
        frames[at:at + count] = np.arange(first_in_file, first_in_file + count)
        at += count
    columns = {"file": pandas.Series(files, index=index, dtype=object), "frame": frames}
    columns.update((name, records[name]) for name in FIELDS)
    return pandas.DataFrame(columns, index=index)


def _map_chunk(path, layout, first, count):
    if _protocol(path):
        import fsspec
        start = layout.offset + first * layout.step
        with fsspec.open(path, "rb") as file:
            file.seek(start)
            data = file.read(count * layout.step)
        return np.frombuffer(data, layout.dtype).reshape(count, layout.height, layout.width)
    return layout.map(path, first, count)


def _map_pieces(pieces):
    stacks = [_map_chunk(*piece) for piece in pieces]
    return stacks[0] if len(stacks) == 1 else np.concatenate(stacks)


def _evaluate_array(stack, a, b):
    if not isinstance(stack, da.Array):
        raise TypeError("expected a dask array (frames, height, width) or an archive from "
                        "y16index.dask.from_raw or from_pgm; wrap the data first, e.g. "
                        "dask.array.from_array(data, chunks=(64, -1, -1)) or "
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
    # One task a chunk on top of the array's own, built in one pass: linear in
    # the chunks, and with the meta given no task checks it.
    name = "y16index-evaluate-" + tokenize(stack, a, b)
    graph, divisions, first = {}, [], 0
    for block, size in enumerate(stack.chunks[0]):
        if size:
            graph[(name, len(divisions))] = (_partition, (stack.name, block, 0, 0), a, b, first)
            divisions.append(first)
        first += size
    if not graph:
        return dd.from_pandas(meta, npartitions=1)
    layers = HighLevelGraph.from_collections(name, graph, dependencies=[stack])
    return dd.core.new_dd_object(layers, name, meta, divisions + [count - 1])


def _partition(block, a, b, first_frame):
    return to_dataframe(evaluate_many(block, a, b), first_frame=first_frame)


def _sizes(width, height, frames_per_chunk):
    import operator
    width, height = operator.index(width), operator.index(height)
    _check_shape(width, height)
    if frames_per_chunk is None:  # chosen once the archive's frames are known
        return width, height, None
    frames_per_chunk = operator.index(frames_per_chunk)
    if frames_per_chunk < 1:
        raise ValueError(f"frames_per_chunk must be at least 1, got {frames_per_chunk}")
    return width, height, frames_per_chunk


def _even_chunks(files, width, height):
    frames = sum(layout.frames for _, layout in files)
    return _default_frames_per_chunk(frames, 2 * width * height, _worker_threads())


def _default_frames_per_chunk(frames, frame_bytes, threads):
    """The default frames a chunk for an archive of `frames` frames of
    `frame_bytes` bytes on `threads` worker threads: at most CHUNK_BYTES a
    chunk, in the fewest whole rounds over the threads (25 chunks on 8
    threads would take 4 rounds, the last with 1 thread working and 7
    waiting; 32 smaller ones take 4 rounds of less), but not below
    FEWEST_CHUNK_BYTES, where Dask's cost a task would outweigh what
    evening out saves."""
    most = max(1, CHUNK_BYTES // frame_bytes)
    fewest = min(most, max(1, FEWEST_CHUNK_BYTES // frame_bytes))
    threads = max(1, threads)
    rounds = max(1, -(-frames // (threads * most)))
    return max(fewest, -(-frames // (rounds * threads)))


def _worker_threads():
    """The threads that will run an archive's chunks: the current
    dask.distributed client's workers' (1 while it has none: they are yet
    to come), or this machine's cores, as Dask's own scheduler uses."""
    client = _current_client()
    if client is None:
        return CPU_COUNT
    if getattr(client, "asynchronous", False):  # its calls would be coroutines
        return 1
    try:
        return sum(client.nthreads(callback_timeout=10).values())
    except (OSError, TimeoutError):  # the scheduler is gone or stuck: evaluate says so
        return 1


def _path_list(paths):
    if isinstance(paths, (str, bytes, os.PathLike)):
        paths = [paths]
    return [os.fspath(path) if not isinstance(path, str) else path for path in paths]


def _protocol(path):
    return "://" in path


def _size(path):
    if _protocol(path):
        import fsspec
        filesystem, inner = fsspec.core.url_to_fs(path)
        return filesystem.size(inner)
    return os.path.getsize(path)


def _modified(path):
    return None if _protocol(path) else os.stat(path).st_mtime_ns
