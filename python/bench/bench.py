"""Speed of the Python package against a plain C loop calling the same
library on the same frames, measured side by side in one run: each round
times both, and each side's best round is kept. Usage: bench.py C_LOOP.so"""
import ctypes
import os
import sys
import tempfile
import time
from concurrent.futures import ThreadPoolExecutor

import numpy as np

import y16index
from y16index._native import IndexofY16

QUICK = os.environ.get("BENCH_QUICK") == "1"
ROUNDS = 2 if QUICK else 15
STACK = 4 if QUICK else 64             # frames a stack against the C loop
BATCHES = [1, 2, 4, 8, 16, 32, 64, 128, 256][:3 if QUICK else None]
ARCHIVE = 32 if QUICK else 512         # frames in the Dask archive
SIZES = [(160, 120), (640, 512), (1280, 1024)]


def same_records(x, y):
    """Field by field: the padding after half_diff holds whatever the call left."""
    return all(x[name].tobytes() == y[name].tobytes() for name in y16index.FIELDS)


def thermal_stack(count, width, height):
    """A warm scene with sensor noise: the kind of frame the library meets."""
    rng = np.random.default_rng(1)
    scene = 3000 + 400 * np.sin(np.linspace(0, 3, width))[None, :] * np.ones((height, 1))
    return (scene + rng.normal(0, 30, size=(count, height, width))).astype(np.uint16)


def rectangles(width, height):
    return ((width // 4, height // 4, width // 2, height // 2), (0, 0, width // 8, height // 8))


def best(rounds, *timed):
    """The least time of each function over rounds, the functions taking turns."""
    times = [float("inf")] * len(timed)
    for _ in range(rounds):
        for i, fn in enumerate(timed):
            start = time.perf_counter()
            fn()
            times[i] = min(times[i], time.perf_counter() - start)
    return times


def c_loop(path):
    fn = ctypes.CDLL(path).EvaluateFramesInC
    fn.restype = None
    fn.argtypes = [ctypes.c_void_p, ctypes.c_int64, ctypes.c_int64, ctypes.c_int32,
                   ctypes.c_int32, ctypes.POINTER(ctypes.c_int32), ctypes.c_void_p]

    def run(frames, count, step, a, b):
        height, width = frames.shape[-2:]
        records = np.empty(count, y16index.RECORD_DTYPE)
        fn(frames.ctypes.data, count, step, width, height, (ctypes.c_int32 * 8)(*a, *b),
           records.ctypes.data)
        return records
    return run


def many_against_c(in_c):
    print(f"evaluate_many against a C loop, {STACK} frames a stack (goal: within 1.2 times)")
    print(f"{'frame':>10} {'C, us/frame':>12} {'Python, us/frame':>17} {'ratio':>6}")
    for width, height in SIZES:
        stack = thermal_stack(STACK, width, height)
        a, b = rectangles(width, height)
        assert same_records(in_c(stack, STACK, width * height, a, b),
                            y16index.evaluate_many(stack, a, b))
        c, py = best(ROUNDS, lambda: in_c(stack, STACK, width * height, a, b),
                     lambda: y16index.evaluate_many(stack, a, b))
        print(f"{width}x{height:<{9 - len(str(width))}} {c / STACK * 1e6:12.2f} "
              f"{py / STACK * 1e6:17.2f} {py / c:6.2f}")


def call_overhead(in_c):
    width, height = 160, 120
    frame = thermal_stack(1, width, height)[0]
    a, b = rectangles(width, height)
    calls = 200 if QUICK else 4000

    def in_python():
        for _ in range(calls):
            y16index.evaluate(frame, a, b)
    c, py = best(ROUNDS, lambda: in_c(frame, calls, 0, a, b), in_python)
    print(f"\nevaluate on one {width}x{height} frame: C {c / calls * 1e6:.2f} us a call, "
          f"Python {py / calls * 1e6:.2f} us, overhead {(py - c) / calls * 1e6:.2f} us "
          "(goal: at most 5 us)")


def thread_pool():
    """evaluate_many on a batch in one thread against the batch split across a
    pool, for growing batches: where the pool starts to pay."""
    width, height = 640, 512
    frames = thermal_stack(BATCHES[-1], width, height)
    a, b = rectangles(width, height)
    cores = len(os.sched_getaffinity(0))
    pools = [n for n in (2, 4, 8) if n <= cores]
    if not pools:
        print("\nthread pool: one core only, skipped")
        return
    print(f"\nevaluate_many on {width}x{height} frames, ms a batch: one thread against a "
          f"pool ({cores} cores)")
    print(f"{'batch':>6} {'1 thread':>9}" + "".join(f" {f'pool of {n}':>10}" for n in pools))
    executors = {n: ThreadPoolExecutor(n) for n in pools}

    def pooled(n, batch):
        parts = np.array_split(batch, n)
        return np.concatenate(list(executors[n].map(lambda p: y16index.evaluate_many(p, a, b),
                                                    parts)))
    for count in BATCHES:
        batch = frames[:count]
        assert all(same_records(pooled(n, batch), y16index.evaluate_many(batch, a, b))
                   for n in pools)
        times = best(ROUNDS, lambda: y16index.evaluate_many(batch, a, b),
                     *[lambda n=n: pooled(n, batch) for n in pools])
        print(f"{count:6} {times[0] * 1e3:9.2f}" + "".join(f" {t * 1e3:10.2f}" for t in times[1:]))
    for executor in executors.values():
        executor.shutdown()


def dask_scaling():
    """Frames a second of y16index.dask over a zarr archive on a LocalCluster
    of one and of two single-threaded worker processes."""
    import logging

    import dask.array as da
    from distributed import Client, LocalCluster

    import y16index.dask
    width, height, count = 640, 512, ARCHIVE
    a, b = rectangles(width, height)
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "clips.zarr")
        da.from_array(thermal_stack(count, width, height), chunks=(16, -1, -1)).to_zarr(path)
        print(f"\ny16index.dask over a zarr archive of {count} frames of {width}x{height}, "
              "chunks of 16 frames")
        runs = iter(range(1000))

        def evaluate_archive(client):
            # A new name each run: the same keys could be answered from what
            # the workers still hold of the run before.
            stack = da.from_zarr(path, name=f"clips-{next(runs)}")
            return client.compute(y16index.dask.evaluate(stack, a, b)).result()

        def read_archive(client):
            stack = da.from_zarr(path, name=f"clips-{next(runs)}")
            return client.compute(stack.sum()).result()
        for workers in (1, 2):
            with LocalCluster(n_workers=workers, threads_per_worker=1, processes=True,
                              host="127.0.0.1", dashboard_address=None,
                              silence_logs=logging.ERROR) as cluster, Client(cluster) as client:
                evaluate_archive(client)  # warm: workers import and load the library
                evaluating, reading = best(2 if QUICK else 5, lambda: evaluate_archive(client),
                                           lambda: read_archive(client))
                print(f"{workers} worker{'s' if workers > 1 else ' '}: {count / evaluating:8.0f} "
                      f"frames a second (reading and summing alone: {count / reading:.0f})")


def main():
    in_c = c_loop(sys.argv[1])
    print(f"library {y16index.library_path()}, best of {ROUNDS} rounds\n")
    many_against_c(in_c)
    call_overhead(in_c)
    thread_pool()
    dask_scaling()


if __name__ == "__main__":
    main()
