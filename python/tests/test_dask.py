"""y16index.dask on threads and on a real dask.distributed cluster of two
worker processes on loopback, over a zarr archive."""
import logging
import os
import pickle

import dask
import dask.array as da
import numpy as np
import pytest
from distributed import Client, LocalCluster

import y16index
import y16index.dask
from bits import bits

import dask_processes

A, B = (10, 8, 30, 20), (0, 0, 8, 6)

# Debian's distributed still calls a tornado method that tornado now deprecates.
pytestmark = pytest.mark.filterwarnings("ignore:make_current is deprecated:DeprecationWarning")


def frames(count=23, height=24, width=40):
    rng = np.random.default_rng(17)
    stack = rng.normal(3000, 60, size=(count, height, width)).astype(np.uint16)
    flat, full = (5, 9) if count > 9 else (count // 2, count - 1)
    stack[flat] = 1200                                                          # NaN
    stack[full] = rng.integers(0, 65536, size=(height, width), dtype=np.uint16)
    return stack


def assert_same_records(table, stack):
    expected = y16index.to_dataframe(y16index.evaluate_many(stack, A, B))
    assert list(table.index) == list(range(len(stack))) and table.index.name == "frame"
    assert list(table.columns) == list(expected.columns)
    for name in expected.columns:
        assert table[name].dtype == expected[name].dtype
        assert bits(table[name]) == bits(expected[name]), name


@pytest.fixture(scope="module")
def cluster():
    """One cluster for the module (starting one takes seconds), closed after it
    and checked to have ended its worker processes."""
    with LocalCluster(n_workers=2, threads_per_worker=1, processes=True, host="127.0.0.1",
                      dashboard_address=None, silence_logs=logging.ERROR) as local:
        with Client(local) as client:
            pids = list(client.run(os.getpid).values())
            yield client
    assert len(pids) == 2
    for pid in pids:
        with pytest.raises(ProcessLookupError):
            os.kill(pid, 0)


def test_a_zarr_archive_on_two_worker_processes_gives_evaluate_many_bit_for_bit(cluster, tmp_path):
    stack = frames()
    da.from_array(stack, chunks=(4, -1, -1)).to_zarr(str(tmp_path / "clips.zarr"))
    archive = da.from_zarr(str(tmp_path / "clips.zarr"))
    assert cluster.scheduler.address.startswith("tcp://127.0.0.1:")
    table = y16index.dask.evaluate(archive, A, B)
    assert table.npartitions == 6 and table.known_divisions
    assert_same_records(cluster.compute(table).result(), stack)
    workers = cluster.run(lambda: y16index.library_path())
    assert len(workers) == 2 and all(w.startswith("tcp://127.0.0.1:") for w in workers)


@pytest.mark.parametrize("chunks", [(23, -1, -1), (1, -1, -1), ((5, 0, 18), -1, -1)],
                         ids=["one chunk", "a frame a chunk", "an empty chunk"])
def test_threads_in_frame_order_for_any_chunking_along_the_frames(chunks):
    stack = frames()
    with dask.config.set(scheduler="threads"):
        table = y16index.dask.evaluate(da.from_array(stack, chunks=chunks), A, B).compute()
    assert_same_records(table, stack)


def test_a_big_endian_stack_and_an_empty_one_give_the_evaluate_many_records():
    stack = frames()[:6]
    with dask.config.set(scheduler="threads"):
        swapped = y16index.dask.evaluate(da.from_array(stack.astype(">u2"), chunks=(4, -1, -1)),
                                         A, B).compute()
        empty = y16index.dask.evaluate(da.from_array(stack[:0], chunks=(1, -1, -1)), A, B).compute()
    assert_same_records(swapped, stack)
    assert_same_records(empty, stack[:0])


@pytest.mark.parametrize("stack, rects, error, words", [
    (da.from_array(frames(), chunks=(4, 12, -1)), (A, B), ValueError, "across height or width"),
    (da.from_array(frames(), chunks=(4, -1, 20)), (A, B), ValueError, r"stack.rechunk\(\{1: -1"),
    (frames(), (A, B), TypeError, "expected a dask array"),
    (da.from_array(frames()[0]), (A, B), ValueError, "3-D"),
    (da.from_array(frames().astype(np.int16)), (A, B), TypeError, "uint16"),
    (da.ma.masked_equal(da.from_array(frames()), 1200), (A, B), TypeError, "masked"),
    (da.from_array(frames()), (A, (0, 0, 41, 6)), ValueError, "rectangle b"),
], ids=["split rows", "split columns", "numpy", "2-D", "int16", "masked", "rectangle"])
def test_refused_before_anything_is_computed(stack, rects, error, words):
    with pytest.raises(error, match=words):
        y16index.dask.evaluate(stack, *rects)


# Archives of files: one task a chunk that maps its part of its file.

def write_raw_archive(folder, counts, height=24, width=40):
    stacks, paths = [], []
    for number, count in enumerate(counts):
        stack = frames(count, height, width) if count else np.empty((0, height, width), np.uint16)
        stack = np.roll(stack, number, axis=0)  # files differ
        path = folder / f"clip{number}.y16"
        stack.astype("<u2").tofile(path)
        stacks.append(stack)
        paths.append(str(path))
    return stacks, paths


def assert_archive_table(table, stacks, paths):
    """Rows in archive order: each frame's file, its number in that file, the
    global index, and evaluate_many's figures bit for bit."""
    whole = np.concatenate(stacks)
    expected = y16index.evaluate_many(whole, A, B)
    assert list(table.index) == list(range(len(whole))) and table.index.name == "index"
    assert list(table.columns) == ["file", "frame", *y16index.FIELDS]
    assert list(table["file"]) == [path for path, s in zip(paths, stacks) for _ in s]
    assert list(table["frame"]) == [i for s in stacks for i in range(len(s))]
    for name in y16index.FIELDS:
        assert table[name].dtype == expected[name].dtype
        assert bits(table[name]) == bits(expected[name]), name


def test_a_raw_archive_on_two_worker_processes_gives_evaluate_many_bit_for_bit(cluster, tmp_path):
    stacks, paths = write_raw_archive(tmp_path, [7, 3, 12])
    # Chunks of 5 frames through the archive: the second holds 2 frames of
    # the first file and all 3 of the second, the third starts the last file.
    archive = y16index.dask.from_raw(paths, 40, 24, frames_per_chunk=5)
    table = y16index.dask.evaluate(archive, A, B)
    assert table.npartitions == 5 and table.divisions == (0, 5, 10, 15, 20, 21)
    # One task a chunk, and the graph holds paths and offsets, not frames.
    graph = dict(dask.optimize(table)[0].__dask_graph__())
    assert len(graph) == 5
    assert len(pickle.dumps(graph)) < sum(s.nbytes for s in stacks) / 4
    assert_archive_table(cluster.compute(table).result(timeout=60), stacks, paths)
    array = archive.to_dask_array()
    assert array.chunks[0] == (5, 5, 5, 5, 2)
    assert (cluster.compute(array).result(timeout=60) == np.concatenate(stacks)).all()
    # A chunk larger than the archive: one task for all three files.
    whole = y16index.dask.evaluate(y16index.dask.from_raw(paths, 40, 24, frames_per_chunk=1000), A, B)
    assert whole.npartitions == 1
    assert_archive_table(cluster.compute(whole).result(timeout=60), stacks, paths)


@pytest.mark.parametrize("frames, threads, chunk", [
    (60000, 8, 750),  # 80 chunks in 10 rounds; 74 of 819 take 10, the last with 2 threads busy
    (20000, 8, 625),  # 32 in 4 rounds, where 25 of 819 take as many
    (6552, 8, 819),   # 8 of 819, the most a chunk: 512 MiB of 640x512 frames
    (6553, 8, 410),   # one frame more: 2 rounds
    (60000, 1, 811),  # one thread: 74 chunks, none much shorter than the others
    (1000, 8, 204),   # a small archive: chunks of 128 MiB at least
    (0, 8, 204),
])
def test_default_chunks_are_the_fewest_whole_rounds_over_the_threads(frames, threads, chunk):
    assert y16index.dask._default_frames_per_chunk(frames, 2 * 640 * 512, threads) == chunk


def test_default_chunks_follow_the_clients_worker_threads(cluster, tmp_path, monkeypatch):
    # Sparse files: the plan needs only their sizes. 512 KiB frames: 1024 at
    # most a chunk.
    paths = []
    for name in ("a.y16", "b.y16", "c.y16"):
        with open(tmp_path / name, "wb") as file:
            file.truncate(700 * 2 * 512 * 512)
        paths.append(str(tmp_path / name))

    def chunks():
        return y16index.dask.from_raw(paths, 512, 512).to_dask_array().chunks[0]
    # The cluster's two threads: two rounds of two, not three chunks of 700.
    assert chunks() == (525,) * 4
    # Without a client, the cores Dask's own scheduler uses.
    monkeypatch.setattr(y16index.dask, "_current_client", lambda: None)
    monkeypatch.setattr(y16index.dask, "CPU_COUNT", 3)
    assert chunks() == (700,) * 3


def test_a_pgm_archive_and_a_raw_one_through_fsspec_give_the_same_table(cluster, tmp_path):
    stacks = [frames(4), frames(9)[::-1]]
    pgm_paths, url_paths = [], []
    for number, stack in enumerate(stacks):
        path = tmp_path / f"clip{number}.pgm"
        path.write_bytes(b"".join(b"P5\n40 24\n65535\n" + f.astype(">u2").tobytes() for f in stack))
        pgm_paths.append(str(path))
        stack.astype("<u2").tofile(tmp_path / f"clip{number}.y16")
        url_paths.append((tmp_path / f"clip{number}.y16").as_uri())  # file://, read by fsspec
    pgm_table = y16index.dask.evaluate(y16index.dask.from_pgm(pgm_paths, frames_per_chunk=3), A, B)
    assert_archive_table(cluster.compute(pgm_table).result(timeout=60), stacks, pgm_paths)
    url_table = y16index.dask.evaluate(y16index.dask.from_raw(url_paths, 40, 24), A, B)
    assert_archive_table(cluster.compute(url_table).result(timeout=60), stacks, url_paths)


def test_an_archive_in_memory_through_fsspec_and_empty_files_on_threads():
    import fsspec
    filesystem = fsspec.filesystem("memory")
    stacks = [frames(6), frames(2)]
    paths = []
    for number, stack in enumerate(stacks):
        filesystem.pipe(f"/archive/clip{number}.y16", stack.astype("<u2").tobytes())
        paths.append(f"memory:///archive/clip{number}.y16")
    with dask.config.set(scheduler="threads"):
        archive = y16index.dask.from_raw(paths, 40, 24, frames_per_chunk=4)
        assert_archive_table(y16index.dask.evaluate(archive, A, B).compute(), stacks, paths)
        empty = y16index.dask.from_raw([], 40, 24)
        assert len(y16index.dask.evaluate(empty, A, B).compute()) == 0
        assert empty.to_dask_array().shape == (0, 24, 40)


@pytest.mark.parametrize("make, error, words", [
    (lambda d: y16index.dask.from_raw([write(d, "a.y16", 2 * 40 * 24 + 3)], 40, 24), ValueError,
     "a.y16: a partial last frame of 3 bytes after 1 whole frames"),
    (lambda d: y16index.dask.from_raw([write(d, "a.y16", 0)], 40, 24), ValueError,
     "a.y16: empty file"),
    (lambda d: y16index.dask.from_raw([str(d / "missing.y16")], 40, 24), FileNotFoundError,
     "missing.y16"),
    (lambda d: y16index.dask.from_raw([write(d, "a.y16", 1920)], 40, 24, frames_per_chunk=0),
     ValueError, "frames_per_chunk must be at least 1"),
    (lambda d: y16index.dask.from_pgm([write_pgm(d, "a.pgm", 40, 24), write_pgm(d, "b.pgm", 40, 23)]),
     ValueError, "b.pgm: frames of 40x23, the first file's are 40x24"),
    (lambda d: y16index.dask.evaluate(y16index.dask.from_raw([write(d, "a.y16", 1920)], 40, 24),
                                      A, (0, 0, 41, 6)), ValueError, "rectangle b"),
], ids=["partial frame", "empty", "missing", "no frames a chunk", "sizes differ", "rectangle"])
def test_an_archive_that_cannot_be_evaluated_is_refused_before_any_task(tmp_path, make, error,
                                                                          words):
    with pytest.raises(error, match=words):
        make(tmp_path)


def write(folder, name, size):
    (folder / name).write_bytes(bytes(size))
    return str(folder / name)


def write_pgm(folder, name, width, height):
    (folder / name).write_bytes(f"P5\n{width} {height}\n65535\n".encode() + bytes(2 * width * height))
    return str(folder / name)


def test_a_cluster_without_workers_is_an_error_not_a_wait():
    with LocalCluster(n_workers=0, processes=False, dashboard_address="127.0.0.1:0",
                      silence_logs=logging.ERROR) as local, Client(local) as client:
        stack = da.from_array(frames(), chunks=(4, -1, -1))
        with pytest.raises(RuntimeError, match="has no workers"):
            client.compute(y16index.dask.evaluate(stack, A, B)).result(timeout=30)
        assert y16index.dask.evaluate(stack, A, B, probe_workers=False).npartitions == 6


# A scheduler and workers started apart, as on several machines: a worker
# without the package, or with another version of it, stops the computation
# at once with the worker's name. Without the check the computation would
# wait for ever: the timeouts make that a failure.

@pytest.fixture(scope="module")
def separate_cluster(tmp_path_factory):
    folder = str(tmp_path_factory.mktemp("cluster"))
    scheduler, address = dask_processes.start_scheduler(folder)
    processes = [scheduler]
    try:
        processes.append(dask_processes.start_worker(folder, address, "good"))
        with Client(address, timeout=60) as client:
            dask_processes.wait_for_workers(client, ["good"])
            yield folder, address, client, processes
    finally:
        dask_processes.stop(processes)
    for process in processes:
        assert process.returncode is not None


def test_separate_scheduler_and_worker_give_evaluate_many_bit_for_bit(separate_cluster, tmp_path):
    _, address, client, _ = separate_cluster
    assert address.startswith("tcp://127.0.0.1:")
    stacks, paths = write_raw_archive(tmp_path, [5, 1, 6])
    table = y16index.dask.evaluate(y16index.dask.from_raw(paths, 40, 24, frames_per_chunk=4),
                                   A, B)
    assert_archive_table(client.compute(table).result(timeout=60), stacks, paths)


STUB = "__version__ = '0.9.0'\n"


@pytest.mark.parametrize("stub, words", [
    (None, "cannot import y16index \\(ModuleNotFoundError: No module named 'y16index'\\)"),
    (STUB, "runs y16index 0.9.0, this client 1.0.0"),
], ids=["package missing", "another version"])
def test_a_worker_that_differs_fails_the_computation_at_once_naming_it(separate_cluster, tmp_path,
                                                                        stub, words):
    folder, address, client, processes = separate_cluster
    env = {}
    if stub is not None:
        (tmp_path / "y16index").mkdir()
        (tmp_path / "y16index" / "__init__.py").write_text(stub)
        env["PYTHONPATH"] = str(tmp_path)
    # Debian's Python without the venv: dask, but no y16index of its own.
    name = "stub" if stub else "bare"
    worker = dask_processes.start_worker(folder, address, name, python="/usr/bin/python3", **env)
    processes.append(worker)
    try:
        (worker_address,) = dask_processes.wait_for_workers(client, [name])
        stack = da.from_array(frames(), chunks=(4, -1, -1))
        with pytest.raises(RuntimeError, match=f"worker {worker_address} {words}") as raised:
            client.compute(y16index.dask.evaluate(stack, A, B)).result(timeout=60)
        assert "tcp://127.0.0.1" in str(raised.value) and "good" not in str(raised.value)
        assert str(raised.value).count("\n") == 0  # the good worker is not blamed
    finally:
        dask_processes.stop([worker])
