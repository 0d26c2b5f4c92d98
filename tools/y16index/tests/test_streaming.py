"""The tool streams: lines as frames arrive, memory bounded whatever the
input's length, and the defects found when it was tried as a new user would."""
import json
import os
import pty
import re
import resource
import select
import signal
import subprocess
import time

import numpy as np
import pytest

from bits import bits
from cli import TOOL, json_rows, records, run, run_measured, sanitized
from formats import pgm_bytes, png_bytes, raw_bytes, tiff_bytes
from frames import thermal
from library import oracle


def read_line(stream, seconds=20):
    """One line from a pipe, or None if none comes within `seconds`."""
    deadline = time.monotonic() + seconds
    line = b""
    while not line.endswith(b"\n"):
        ready, _, _ = select.select([stream], [], [], max(0.0, deadline - time.monotonic()))
        if not ready:
            return None
        byte = os.read(stream.fileno(), 1)
        if not byte:
            return line or None
        line += byte
    return line


def test_from_a_pipe_each_line_comes_before_the_next_frame_is_written():
    frames = [thermal(64, 48, seed) for seed in range(3)]
    tool = subprocess.Popen([TOOL, "--json", "--width", "64", "--height", "48", "--jobs", "4", "-"],
                            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    try:
        for i, frame in enumerate(frames):
            data = raw_bytes([frame])
            # The frame in two writes: nothing may come out after the first half.
            tool.stdin.write(data[:1000])
            tool.stdin.flush()
            assert select.select([tool.stdout], [], [], 0.3)[0] == [], "a line before the frame was complete"
            tool.stdin.write(data[1000:])
            tool.stdin.flush()
            line = read_line(tool.stdout)
            assert line is not None, "no line for frame %d while the pipe stays open" % i
            assert json_rows(line)[0]["frame"] == i
            assert records(line) == [bits(oracle(frame))]
        tool.stdin.write(b"\0" * 1001)  # a partial last frame
        tool.stdin.close()
        assert tool.wait(timeout=20) == 1
        assert tool.stdout.read() == b""
        assert tool.stderr.read().decode() == (
            "y16index: <stdin>: a partial last frame of 1001 bytes after 3 whole frames "
            "(a 64x48 frame is 6144 bytes)\n")
    finally:
        tool.kill()
        tool.wait()


def test_a_partial_last_frame_comes_after_the_lines_of_the_whole_ones(tmp_path):
    frames = [thermal(20, 10, seed) for seed in range(4)]
    path = tmp_path / "cut.raw"
    path.write_bytes(raw_bytes(frames)[:-10])
    result = run("--csv", "--width", 20, "--height", 10, path)
    assert result.returncode == 1
    assert len(result.stdout.decode().splitlines()) == 1 + 3
    assert "a partial last frame of 390 bytes after 3 whole frames" in result.stderr.decode()


def big_sequence(path, frames, w=640, h=512):
    """`frames` frames of 640x512, 16 different ones over and over."""
    base = raw_bytes([thermal(w, h, seed) for seed in range(16)])
    block = len(base) // 16
    with open(path, "wb") as out:
        for start in range(0, frames, 16):
            out.write(base[: block * min(16, frames - start)])
    return block


def test_memory_does_not_grow_with_the_input(tmp_path):
    path = tmp_path / "big.raw"
    frames = 1638  # 1 GiB of 640x512 frames
    big_sequence(path, frames)
    status, out, err, peak = run_measured(["--csv", "--width", 640, "--height", 512, path, path], tmp_path)
    assert status == 0, err
    lines = out.decode().splitlines()
    assert len(lines) == 1 + 2 * frames and lines[-1].startswith("%s,%d," % (path, frames - 1))
    # Reading the whole of either file would take 1 GiB; the pool holds jobs + 2 frames of 640 KiB.
    assert peak < 256, "peak resident memory %.0f MiB for two 1 GiB inputs" % peak


def huge_claim(kind):
    """A file named for its format that claims a frame of 32768x32768, 2 GiB
    of samples, in its header (a raw file through --width and --height)
    around the few bytes there; and the tool's arguments for it."""
    frame = thermal(20, 10, 9)
    claim = (32768, 32768)
    return {
        "raw": ("huge.raw", b"\1" * (3 << 20), ["--width", 32768, "--height", 32768]),
        "pgm": ("huge.pgm", pgm_bytes(frame).replace(b"20 10", b"32768 32768"), []),
        "png": ("huge.png", png_bytes(frame, size=claim), []),
        "interlaced png": ("interlaced.png", png_bytes(frame, size=claim, interlace=1), []),
        "tiff": ("huge.tif", tiff_bytes(frame, size=claim), []),
    }[kind]


@pytest.mark.parametrize("kind", ["raw", "pgm", "png", "interlaced png", "tiff"])
def test_a_huge_claimed_frame_costs_only_the_bytes_there(tmp_path, kind):
    name, data, args = huge_claim(kind)
    path = tmp_path / name
    path.write_bytes(data)
    # The claimed samples would not fit in 1 GiB: the readers must not even ask for them,
    # even with the cap on a frame's bytes above the claim.
    limit = None if sanitized() else 1 << 30
    status, _, err, peak = run_measured([*args, "--max-frame-bytes", 2 << 30, path], tmp_path,
                                        address_space=limit)
    message = err.decode()
    assert status == 1 and message.count("\n") == 1 and "memory" not in message, message
    if kind == "raw":
        assert "a partial last frame of 3145728 bytes" in message
    assert peak < 128, peak


def test_progress_counts_frames_from_a_pipe_while_reading(tmp_path):
    main, terminal = pty.openpty()
    tool = subprocess.Popen([TOOL, "--width", "16", "--height", "16", "-"], stdin=subprocess.PIPE,
                            stdout=open(tmp_path / "out.txt", "wb"), stderr=terminal)
    os.close(terminal)
    try:
        frame = raw_bytes([thermal(16, 16, 1)])
        for _ in range(8):  # over more than the second after which the bar appears
            tool.stdin.write(frame)
            tool.stdin.flush()
            time.sleep(0.2)
        seen = b""
        while select.select([main], [], [], 1)[0]:
            seen += os.read(main, 4096)
            if b" frames" in seen:
                break
        assert re.search(rb"\r\d+ frames", seen), seen
        tool.stdin.close()
        assert tool.wait(timeout=20) == 0
    finally:
        tool.kill()
        tool.wait()
        os.close(main)


# Defects found as a new user ---------------------------------------------

def test_pgm_samples_are_taken_unscaled_and_refused_above_the_maxval_or_with_a_second_one(tmp_path):
    frame = thermal(12, 8, 2) % 4096
    twelve = pgm_bytes(frame, maxval=4095)
    cases = {
        "above.pgm": (pgm_bytes(np.where(frame == frame.flat[5], 4096, frame), maxval=4095),
                      "sample 4096 at x 5, y 0 is above the maxval 4095"),
        "mixed.pgm": (twelve + pgm_bytes(frame, maxval=16383),
                      "images of different maxval in one PGM file (16383, the first 4095) (image 1)"),
    }
    for name, (data, problem) in cases.items():
        (tmp_path / name).write_bytes(data)
        result = run("--json", tmp_path / name)
        assert result.returncode == 1 and problem in result.stderr.decode(), (name, result.stderr)
    # 12-bit samples are evaluated as they are stored, not scaled to 16 bits.
    (tmp_path / "twelve.pgm").write_bytes(twelve + twelve)
    result = run("--json", tmp_path / "twelve.pgm")
    assert result.returncode == 0
    assert records(result.stdout) == [bits(oracle(frame))] * 2


def test_json_of_a_name_that_is_not_utf8_parses_and_gives_the_bytes_back(tmp_path):
    name = os.fsencode(tmp_path) + b"/bad\xff\xc3(\xe2\x82.raw"
    with open(name, "wb") as out:
        out.write(raw_bytes([thermal(8, 4, 1)]))
    result = run("--json", "--width", 8, "--height", 4, name)
    assert result.returncode == 0
    line = result.stdout.decode("ascii")  # every byte beyond UTF-8 is escaped
    assert os.fsencode(json.loads(line)["file"]) == name


def test_the_table_writes_nan_as_the_csv_does(tmp_path):
    flat = np.full((40, 30), 5000, dtype=np.uint16)  # B and A uniform and equal: 0 / 0
    (tmp_path / "flat.raw").write_bytes(raw_bytes([flat]))
    table = run("--width", 30, "--height", 40, tmp_path / "flat.raw").stdout.decode()
    assert "-nan" not in table and table.splitlines()[1].split()[-2:] == ["nan", "nan"]


def test_version_is_printed_and_stated_in_the_report(tmp_path):
    version = run("--version").stdout.decode()
    assert re.fullmatch(r"y16index \d+\.\d+\.\d+\n", version)
    path = tmp_path / "a.pgm"
    path.write_bytes(pgm_bytes(thermal(40, 30, 1)))
    page = tmp_path / "r.html"
    assert run("--report", page, "--a=1,1,9,9", path).returncode == 0
    html = page.read_text()
    assert version.strip() in html and re.search(r"\d{4}-\d\d-\d\d \d\d:\d\d:\d\d UTC", html)
    assert "--report %s --a=1,1,9,9 %s" % (page, path) in html


def test_report_axes_in_full_small_frames_stretched_and_every_file_named(tmp_path):
    # Levels above 10,000 that drift by 20 counts.
    frames = [(thermal(30, 20, seed).astype(np.int64) + 12000 + 10 * seed).astype(np.uint16) for seed in range(3)]
    first, second = tmp_path / "first.raw", tmp_path / "second.raw"
    first.write_bytes(raw_bytes(frames[:2]))
    second.write_bytes(raw_bytes(frames[2:]))
    page = tmp_path / "r.html"
    result = run("--width", 30, "--height", 20, "--report", page, "--report-frame", 2, first, second)
    assert result.returncode == 0, result.stderr
    html = page.read_text()
    means = [oracle(f)[1] for f in frames]
    mean_plot = html[html.index("<figcaption>mean</figcaption>"):]
    ticks = re.findall(r'class="ytick">([^<]*)</text>', mean_plot[:mean_plot.index("</svg>")])
    values = [float(t) for t in ticks]
    assert all(re.fullmatch(r"-?\d+", t) for t in ticks), ticks  # in full, not 1.2e+04
    assert values[0] <= min(means) and values[-1] >= max(means)
    steps = {b - a for a, b in zip(values, values[1:])}
    assert len(steps) == 1 and steps.pop() in (1, 2, 5, 10, 20, 50), ticks  # round steps
    assert "e+0" not in html
    # 600 samples: nothing is cut, so the picture spans the frame's own range.
    assert "stretched between its minimum and maximum <span>%d</span>" % frames[2].max() in html
    assert "<span>%d</span>" % frames[2].min() in html
    assert str(first) in html and str(second) in html
    assert "<td>0 .. 1</td>" in html and "<td>2 .. 2</td>" in html


def held_run(args, after_first_line, timeout=60):
    """Runs the tool with its output held, nobody reading it, until its first
    line; then calls after_first_line(tool) and reads the rest. Returns the
    exit status, the output and stderr."""
    tool = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    try:
        first = read_line(tool.stdout)
        assert first is not None
        after_first_line(tool)
        out, err = tool.communicate(timeout=timeout)
    finally:
        tool.kill()
        tool.wait()
    return tool.returncode, first + out, err.decode()


def assert_frames_in_order(out, frames, limit):
    """The --json lines are `frames` over and over, in order, fewer than `limit`."""
    rows = json_rows(out)
    assert 0 < len(rows) < limit and [row["frame"] for row in rows] == list(range(len(rows)))
    expected = [bits(oracle(frame)) for frame in frames]
    assert records(out) == [expected[i % len(frames)] for i in range(len(rows))]


@pytest.mark.parametrize("jobs", [1, 3])
def test_a_file_cut_short_while_it_is_read_ends_its_input_with_an_error_not_a_crash(tmp_path, jobs):
    # Frames are read straight from the mapped file, where a page past a new
    # end of the file faults. The tool is held by its output, which nobody
    # reads yet, a few thousand frames in; then the file is cut to nothing.
    frames = [thermal(16, 8, seed) for seed in range(4)]
    path = tmp_path / "shrinking.raw"
    path.write_bytes(raw_bytes(frames) * 5000)
    status, out, err = held_run([TOOL, "--json", "--jobs", str(jobs), "--width", "16", "--height", "8", path],
                                lambda tool: os.truncate(path, 0))
    assert status == 1, err
    # Every line written is a frame read whole, in order; the rest is refused.
    assert_frames_in_order(out, frames, 20000)
    assert "y16index: %s: read error: the file shrank while it was read" % path in err


def evaluators_of(tool, count, seconds=20):
    """The `count` processes the tool started, once they are all there."""
    deadline = time.monotonic() + seconds
    while True:
        found = []
        for task in os.listdir("/proc/%d/task" % tool.pid):
            try:
                with open("/proc/%d/task/%s/children" % (tool.pid, task)) as listed:
                    found += [int(child) for child in listed.read().split()]
            except FileNotFoundError:  # the thread ended
                pass
        if len(found) >= count or time.monotonic() > deadline:
            return found
        time.sleep(0.01)


@pytest.mark.parametrize("limit, jobs", [(12, 1), (32, 64)])
def test_inputs_read_ahead_by_threads_stay_within_the_descriptor_limit(tmp_path, limit, jobs):
    # Each input in flight holds a descriptor until its last frame is
    # written, and each job's process one more; with many small files read
    # ahead, a low limit once made inputs fail with "Too many open files".
    frames = [thermal(16, 8, seed) for seed in range(4)]
    paths = []
    for i in range(40):
        paths.append(tmp_path / ("f%02d.raw" % i))
        paths[-1].write_bytes(raw_bytes(frames))
    result = subprocess.run([TOOL, "--json", "--jobs", str(jobs), "--width", "16", "--height", "8", *paths],
                            capture_output=True,
                            preexec_fn=lambda: resource.setrlimit(resource.RLIMIT_NOFILE, (limit, limit)))
    assert result.returncode == 0, result.stderr.decode()
    assert records(result.stdout) == [bits(oracle(frame)) for frame in frames] * 40


@pytest.mark.parametrize("name", ["long.raw", "long.pgm"])
def test_processes_of_their_own_are_started_for_raw_files_alone(tmp_path, name):
    # Frames evaluated where they lie in a mapped file go to a process of each
    # job's own, the first forked before any frame is read; a PGM's samples
    # are swapped into buffers, which the jobs evaluate themselves: no process
    # is forked for them.
    frames = [thermal(16, 8, seed) for seed in range(4)]
    path = tmp_path / name
    one = raw_bytes(frames) if name.endswith(".raw") else b"".join(pgm_bytes(f) for f in frames)
    path.write_bytes(one * 5000)
    seen = []
    status, out, err = held_run([TOOL, "--json", "--jobs", "3", "--width", "16", "--height", "8", path],
                                lambda tool: seen.extend(evaluators_of(tool, 1 if name.endswith(".raw") else 0)))
    assert status == 0, err
    assert_frames_in_order(out, frames, 20001)
    assert len(seen) >= 1 if name.endswith(".raw") else seen == []


def test_evaluating_processes_killed_end_their_input_with_an_error_and_none_outlives_the_tool(tmp_path):
    # With several jobs, frames left in place are evaluated by a process of
    # each job's own, in runs of 16 MiB, 16 runs at most on their way. The
    # tool is held by its output, which nobody reads, inside its first run;
    # the processes are killed; the runs after those on their way find them
    # dead.
    frames = [thermal(64, 64, seed) for seed in range(4)]
    path = tmp_path / "long.raw"
    with open(path, "wb") as out:
        for _ in range(20):  # 20 runs
            out.write(raw_bytes(frames) * 512)
    args = [TOOL, "--json", "--jobs", "2", "--width", "64", "--height", "64", path]
    def kill_evaluators(tool):
        evaluators = evaluators_of(tool, 2)
        assert len(evaluators) == 2
        for pid in evaluators:
            os.kill(pid, signal.SIGKILL)
    status, out, err = held_run(args, kill_evaluators, timeout=120)
    assert status == 1, err
    assert_frames_in_order(out, frames, 20 * 2048)
    assert "y16index: %s: the process evaluating its frames was killed by signal 9" % path in err

    # The tool itself killed: its processes see the end and go too.
    tool = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    try:
        assert read_line(tool.stdout) is not None
        evaluators = evaluators_of(tool, 2)
        assert len(evaluators) == 2
    finally:
        tool.kill()
        tool.wait()
    deadline = time.monotonic() + 20
    while any(os.path.exists("/proc/%d" % pid) for pid in evaluators) and time.monotonic() < deadline:
        time.sleep(0.05)
    left = [pid for pid in evaluators if os.path.exists("/proc/%d" % pid)]
    assert not left, "evaluating processes outlived the tool: %s" % left
