"""y16index.dask on threads and on a real dask.distributed cluster of two
worker processes on loopback, over a zarr archive."""
import logging
import os

import dask
import dask.array as da
import numpy as np
import pytest
from distributed import Client, LocalCluster

import y16index
import y16index.dask
from bits import bits

A, B = (10, 8, 30, 20), (0, 0, 8, 6)

# Debian's distributed still calls a tornado method that tornado now deprecates.
pytestmark = pytest.mark.filterwarnings("ignore:make_current is deprecated:DeprecationWarning")


def frames(count=23, height=24, width=40):
    rng = np.random.default_rng(17)
    stack = rng.normal(3000, 60, size=(count, height, width)).astype(np.uint16)
    stack[5] = 1200                                                          # flat: NaN
    stack[9] = rng.integers(0, 65536, size=(height, width), dtype=np.uint16)  # full range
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
