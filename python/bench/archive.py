"""Frames a second over an archive of raw files, every way the Python package
offers, side by side in one run, each against one evaluate_many core.

    archive.py FOLDER WIDTH HEIGHT [--workers 1,2,4,8] [--make FILES FRAMES]

FOLDER holds raw little-endian files (*.y16 or *.raw) of WIDTH x HEIGHT
frames; --make first writes FILES files of FRAMES thermal-like frames there.
Read the archive once before (cat FOLDER/* >/dev/null) to time it from the
page cache. Each way is timed `--rounds` times and its best round kept."""
import argparse
import glob
import logging
import os
import time
from concurrent.futures import ThreadPoolExecutor

import numpy as np

import y16index


def make_archive(folder, files, frames, width, height):
    rng = np.random.default_rng(1)
    scene = 3000 + 400 * np.sin(np.linspace(0, 3, width))[None, :] * np.ones((height, 1))
    os.makedirs(folder, exist_ok=True)
    for number in range(files):
        with open(os.path.join(folder, f"clip{number:04}.y16"), "wb") as file:
            for _ in range(frames):
                noise = rng.normal(0, 30, size=(height, width))
                file.write((scene + noise).astype("<u2").tobytes())


def rectangles(width, height):
    return ((width // 4, height // 4, width // 2, height // 2), (0, 0, width // 8, height // 8))


def best(rounds, run):
    times = []
    for _ in range(rounds):
        start = time.perf_counter()
        run()
        times.append(time.perf_counter() - start)
    return min(times)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("folder")
    parser.add_argument("width", type=int)
    parser.add_argument("height", type=int)
    parser.add_argument("--workers", default="1,2,4,8")
    parser.add_argument("--make", nargs=2, type=int, metavar=("FILES", "FRAMES"))
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--passes", type=int, default=1,
                        help="times over the files: an archive larger than the page cache holds")
    parser.add_argument("--frames-per-chunk", default="default,100",
                        help="the chunk sizes Dask is timed with, comma-separated "
                             "(default: the package's own choice)")
    parser.add_argument("--graphs", default="1000,10000,100000")
    args = parser.parse_args()
    width, height = args.width, args.height
    if args.make:
        make_archive(args.folder, *args.make, width, height)
    paths = sorted(glob.glob(os.path.join(args.folder, "*.y16"))
                   + glob.glob(os.path.join(args.folder, "*.raw"))) * args.passes
    if not paths:
        raise SystemExit(f"no *.y16 or *.raw files in {args.folder}")
    a, b = rectangles(width, height)
    frames = sum(len(y16index.read_raw(path, width, height)) for path in paths)
    cores = len(os.sched_getaffinity(0))
    counts = [n for n in map(int, args.workers.split(",")) if n <= cores]
    passes = f" ({len(paths) // args.passes} files {args.passes} times)" if args.passes > 1 else ""
    print(f"{len(paths)} files{passes}, {frames} frames of {width}x{height} "
          f"({frames * width * height * 2 / 1e9:.2f} GB), {cores} cores, best of {args.rounds}")
    expected = np.concatenate([y16index.evaluate_many(y16index.read_raw(p, width, height), a, b)
                               for p in paths])
    rows = []

    def measure(way, cores_used, run):
        seconds = best(args.rounds, run)
        rows.append((way, cores_used, frames / seconds))

    def one_thread():
        for path in paths:
            y16index.evaluate_many(y16index.read_raw(path, width, height), a, b)
    measure("numpy memmap + evaluate_many, one thread", 1, one_thread)
    for n in counts:
        if n > 1:
            measure(f"evaluate_many(jobs={n}), file by file", n, lambda n=n: [
                y16index.evaluate_many(y16index.read_raw(p, width, height), a, b, jobs=n)
                for p in paths])
    for n in counts:
        with ThreadPoolExecutor(n) as pool:
            def pooled():
                return list(pool.map(lambda p: y16index.evaluate_many(
                    y16index.read_raw(p, width, height), a, b), paths))
            measure("ThreadPoolExecutor over files", n, pooled)
    dask_ways(paths, width, height, a, b, counts, args, expected, measure)

    base = rows[0][2]
    print(f"\n{'way':<52} {'cores':>5} {'frames/s':>10} {'per core':>9}")
    for way, used, rate in rows:
        print(f"{way:<52} {used:5} {rate:10.0f} {rate / used / base:8.0%}")
    graph_build(args)


def dask_ways(paths, width, height, a, b, counts, args, expected, measure):
    import dask
    from distributed import Client, LocalCluster

    import y16index.dask
    for n in counts:
        with LocalCluster(n_workers=n, threads_per_worker=1, processes=True, host="127.0.0.1",
                          dashboard_address=None, silence_logs=logging.ERROR) as cluster, \
                Client(cluster) as client:
            for given in args.frames_per_chunk.split(","):
                chunk = None if given == "default" else int(given)

                def archive():
                    # A new graph each round, timed with its building and checks.
                    table = y16index.dask.evaluate(y16index.dask.from_raw(
                        paths, width, height, frames_per_chunk=chunk), a, b)
                    return table.compute()  # as the docs do
                result = archive()  # warm: workers import the package and load the library
                assert all(result[name].to_numpy().tobytes() == expected[name].tobytes()
                           for name in y16index.FIELDS), "Dask differs from evaluate_many"
                chunks = y16index.dask.from_raw(paths, width, height, frames_per_chunk=chunk).chunks
                size = max(sum(piece[3] for piece in pieces) for pieces, _ in chunks)
                label = f"{size}-frame chunks" if chunk else f"default chunks ({size} frames)"
                measure(f"y16index.dask, {label}", n, archive)

            def per_file(path):
                return y16index.evaluate_many(y16index.read_raw(path, width, height), a, b)

            def mapped():
                return client.gather(client.map(per_file, paths, pure=False))
            mapped()
            measure("plain client.map, one task a file", n, mapped)
    del dask


def graph_build(args):
    """Seconds to plan an archive of N one-frame chunks and build its table's
    graph, from file sizes alone (a sparse file)."""
    import tempfile

    import dask

    import y16index.dask
    print(f"\n{'partitions':>10} {'from_raw + evaluate, s':>23} {'optimized, s':>13}")
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "sparse.y16")
        for count in map(int, args.graphs.split(",")):
            with open(path, "wb") as file:
                file.truncate(2 * 16 * 16 * count)
            start = time.perf_counter()
            table = y16index.dask.evaluate(y16index.dask.from_raw([path], 16, 16,
                                                                  frames_per_chunk=1),
                                           (0, 0, 8, 8), (8, 8, 16, 16), probe_workers=False)
            built = time.perf_counter()
            dask.optimize(table)
            print(f"{count:10} {built - start:23.3f} {time.perf_counter() - start:13.3f}")


if __name__ == "__main__":
    main()
