"""Outputs never clobber inputs or each other, never write through a link or
into a FIFO, and a report of a huge frame stays small."""
import os
import re
import subprocess
import sys

import numpy as np
import pytest

from cli import json_rows, run, run_measured
import formats
from formats import raw_bytes

SIZE = ["--width", 8, "--height", 6]
LIMIT = ["--max", "mean=1"]


@pytest.fixture
def frame_file(tmp_path):
    path = tmp_path / "in.raw"
    data = raw_bytes([np.arange(48, dtype=np.uint16).reshape(6, 8)] * 2)
    path.write_bytes(data)
    return path, data


@pytest.mark.parametrize("args, problem", [
    (["--junit", "{in}", "{in}"], "--junit is the input"),
    (["--report", "{in}", "{in}"], "--report is the input"),
    (["--report", "{dir}/./in.raw", "{in}"], "--report is the input"),
    (["--junit", "{dir}/hard.raw", "{in}"], "--junit is the input"),
    (["--report", "{dir}/x", "--junit", "{dir}/x", "{in}"], "--report and --junit name the same file"),
    (["--report", "{dir}/x", "--db", "{dir}/../{base}/x", "{in}"], "--report and --db name the same file"),
])
def test_an_output_that_is_an_input_or_another_output_is_refused_before_anything_is_written(
        tmp_path, frame_file, args, problem):
    path, data = frame_file
    os.link(path, tmp_path / "hard.raw")
    names = {"in": str(path), "dir": str(tmp_path), "base": tmp_path.name}
    result = run(*SIZE, *LIMIT, *[a.format(**names) for a in args])
    assert result.returncode == 2, result.stderr
    assert problem.encode() in result.stderr
    assert result.stdout == b""
    assert path.read_bytes() == data
    assert sorted(os.listdir(tmp_path)) == ["hard.raw", "in.raw"]


def test_a_link_at_an_output_is_replaced_and_its_target_never_written(tmp_path, frame_file):
    path, data = frame_file
    kept = tmp_path / "kept.txt"
    kept.write_bytes(b"not to be touched")
    (tmp_path / "report.html").symlink_to(tmp_path / "nowhere.html")  # dangling
    (tmp_path / "junit.xml").symlink_to(kept)
    result = run(*SIZE, *LIMIT, "--report", tmp_path / "report.html", "--junit", tmp_path / "junit.xml", path)
    assert result.returncode == 3, result.stderr
    assert not (tmp_path / "nowhere.html").exists()
    assert kept.read_bytes() == b"not to be touched"
    for name, start in [("report.html", b"<!DOCTYPE html>"), ("junit.xml", b"<?xml")]:
        assert not (tmp_path / name).is_symlink()
        assert (tmp_path / name).read_bytes().startswith(start)
    assert sorted(os.listdir(tmp_path)) == ["in.raw", "junit.xml", "kept.txt", "report.html"]


@pytest.mark.parametrize("option", ["--report", "--junit"])
@pytest.mark.parametrize("kind, make", [
    ("a FIFO", os.mkfifo),
    ("a folder", os.mkdir),
    ("a link to a FIFO", lambda p: (os.mkfifo(p + ".fifo"), os.symlink(p + ".fifo", p))),
])
def test_an_output_that_is_not_a_regular_file_is_refused_without_hanging(tmp_path, frame_file, option, kind, make):
    path, _ = frame_file
    target = str(tmp_path / "out")
    make(target)
    result = run(*SIZE, "--json", option, target, path, timeout=20)
    assert result.returncode == 1, result.stderr
    assert ("is %s, not a regular file" % kind).encode() in result.stderr
    assert len(json_rows(result.stdout)) == 2  # the other outputs are finished
    assert not [n for n in os.listdir(tmp_path) if ".tmp-" in n]


@pytest.mark.parametrize("existing", ["file", "link", "dangling link"])
def test_save_never_overwrites_nor_follows_a_link(tmp_path, existing):
    save, target = tmp_path / "run.raw", tmp_path / "target.raw"
    if existing == "file":
        save.write_bytes(b"an earlier run")
    else:
        if existing == "link":
            target.write_bytes(b"an earlier run")
        save.symlink_to(target)
    result = run("--frames", 1, "--save", save, "--gst", "videotestsrc ! video/x-raw,width=8,height=6")
    assert result.returncode == 1, result.stderr
    assert b"exists already" in result.stderr
    assert target.exists() == (existing == "link")
    if existing != "dangling link":
        assert save.read_bytes() == b"an earlier run"


# Written by a process of its own: the memory measured counts the test's own
# process until the tool starts in it.
HUGE_PNG = """
import sys
import numpy as np
sys.path.insert(0, sys.argv[2])
from formats import png_bytes
frame = np.zeros((8192, 8192), dtype=np.uint16)
frame[1::4, 1::4] = 1000  # samples the picture skips: only the exact levels see them
open(sys.argv[1], "wb").write(png_bytes(frame))
"""


def test_the_report_of_a_huge_frame_is_bounded_in_memory_and_bytes(tmp_path):
    path, report = tmp_path / "big.png", tmp_path / "big.html"
    subprocess.run([sys.executable, "-c", HUGE_PNG, path, os.path.dirname(formats.__file__)], check=True)
    status, out, err, peak = run_measured(["--json", "--jobs", 1, "--report", report, path], tmp_path)
    assert status == 0, err
    page = report.read_bytes()
    # The frame alone is 128 MiB as it is read; the report adds little to it.
    assert peak < 300, "peak resident memory %.0f MiB" % peak
    assert len(page) < 4 << 20, len(page)
    assert b"8192x8192, shown at 2048x2048" in page
    (row,) = json_rows(out)
    # The figures shown are those of the whole frame, digit for digit.
    assert ("<td class=\"n\">%s</td>" % row["mean"]).encode() in page
    assert b"1000</span></figcaption>" in page  # the high cut level, of every sample


def test_the_frames_a_report_holds_are_bounded_in_bytes(tmp_path):
    frames = [np.full((1024, 1024), 100 * (i + 1), dtype=np.uint16) for i in range(20)]
    path, report = tmp_path / "seq.raw", tmp_path / "seq.html"
    path.write_bytes(raw_bytes(frames))
    result = run("--width", 1024, "--height", 1024, "--report", report, "--report-frames", 20, path)
    assert result.returncode == 0, result.stderr
    page = report.read_bytes()
    held = len(re.findall(rb'id="y16-samples-\d+"', page))
    if held == 0:
        pytest.skip("built without the interactive report")
    assert 1 <= held < 20
    assert len(page) < 32 << 20, len(page)
