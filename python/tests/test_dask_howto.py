"""docs/dask.md run as written: its blocks, found by the name on their first
line, start a scheduler and workers, evaluate an archive, write and read
back the figures, open an archive through fsspec, and stop the cluster."""
import os
import re
import subprocess
import sys
import time

import dask
import numpy as np
import pandas
import pytest

import y16index
import y16index.dask
from bits import bits

# Debian's distributed still calls a tornado method that tornado now deprecates.
pytestmark = pytest.mark.filterwarnings("ignore:make_current is deprecated:DeprecationWarning")

PAGE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "docs", "dask.md")
A, B = (256, 205, 384, 307), (0, 0, 128, 102)


def blocks():
    """The page's code blocks by the name in their first line's comment."""
    with open(PAGE) as page:
        text = page.read()
    found = {}
    for body in re.findall(r"```(?:sh|python)\n(.*?)```", text, re.S):
        name = re.match(r"# ([\w.-]+)", body).group(1)
        found[name] = body
    return found


def archive(folder, counts):
    rng = np.random.default_rng(11)
    os.makedirs(folder / "archive")
    stacks = []
    for number, count in enumerate(counts):
        scene = rng.normal(3000, 40, size=(count, 512, 640)).astype(np.uint16)
        scene[0, :4, :4] = [0, 65535, 1, 2]
        scene.astype("<u2").tofile(folder / "archive" / f"clip{number}.y16")
        stacks.append(scene)
    return stacks


def ended(pid):
    try:
        with open(f"/proc/{pid}/stat") as stat:
            return stat.read().rsplit(")", 1)[1].split()[0] == "Z"  # a zombie has ended
    except FileNotFoundError:
        return True


def wait_ended(pids, timeout=30):
    deadline = time.monotonic() + timeout
    while not all(ended(pid) for pid in pids) and time.monotonic() < deadline:
        time.sleep(0.05)
    return [pid for pid in pids if not ended(pid)]


def run(command, folder):
    result = subprocess.run(command, cwd=folder, capture_output=True, text=True, timeout=120)
    assert result.returncode == 0, result.stderr[-3000:]


def test_the_cluster_how_to_runs_as_written(tmp_path):
    page = blocks()
    assert {"start-cluster.sh", "stop-cluster.sh", "figures.py", "run-figures.sh",
            "read-back.py", "object-storage.py"} <= set(page)
    os.symlink(sys.prefix, tmp_path / ".venv")  # the package's venv, as the page has it
    stacks = archive(tmp_path, [3, 2])
    for name in ("start-cluster.sh", "stop-cluster.sh", "figures.py", "run-figures.sh",
                 "read-back.py"):
        (tmp_path / name).write_text(page[name])
    started = []
    try:
        run(["bash", "start-cluster.sh"], tmp_path)
        started = [int((tmp_path / "cluster" / f"{name}.pid").read_text())
                   for name in ("scheduler", "workers")]
        from distributed import Client
        with Client(scheduler_file=str(tmp_path / "cluster" / "scheduler.json"),
                    timeout=60) as client:
            client.wait_for_workers(2, timeout=60)
            started += client.run(os.getpid).values()
        run(["bash", "run-figures.sh"], tmp_path)
        run([sys.executable, "read-back.py"], tmp_path)
        run(["bash", "stop-cluster.sh"], tmp_path)
        assert wait_ended(started) == []
    finally:
        for pid in started:
            if not ended(pid):
                os.kill(pid, 9)

    expected = y16index.evaluate_many(np.concatenate(stacks), A, B)
    records = np.load(tmp_path / "figures.npy")
    table = pandas.read_csv(tmp_path / "figures.csv", index_col="index",
                            float_precision="round_trip")
    assert list(table["frame"]) == [0, 1, 2, 0, 1]
    assert [os.path.basename(f) for f in table["file"]] == ["clip0.y16"] * 3 + ["clip1.y16"] * 2
    for name in y16index.FIELDS:
        assert bits(records[name]) == bits(expected[name]), name
        assert bits(table[name]) == bits(expected[name]), name


def test_the_object_storage_code_reads_an_archive_through_fsspec():
    import fsspec
    filesystem = fsspec.filesystem("memory")
    stacks = [np.random.default_rng(n).integers(0, 65536, (n + 1, 512, 640), dtype=np.uint16)
              for n in range(2)]
    for number, stack in enumerate(stacks):
        filesystem.pipe(f"/howto/rack7/clip{number}.y16", stack.astype("<u2").tobytes())
    code = {}
    exec(blocks()["object-storage.py"], code)
    archive = code["archive_at"]("memory://howto/rack7")
    assert archive.files == [f"memory:///howto/rack7/clip{n}.y16" for n in range(2)]
    with dask.config.set(scheduler="threads"):
        table = y16index.dask.evaluate(archive, A, B).compute()
    expected = y16index.evaluate_many(np.concatenate(stacks), A, B)
    for name in y16index.FIELDS:
        assert bits(table[name]) == bits(expected[name]), name
