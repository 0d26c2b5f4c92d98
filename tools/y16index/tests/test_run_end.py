"""How a run ends: its status, exit status and counts in the JSON summary
(the last line on stderr), JUnit and the report; signals that stop it
cleanly; files that a killed run leaves whole; JUnit's memory on a long run.

Signals land mid-run deterministically: the input is a pipe the test feeds,
and the signal goes once the lines of the frames fed so far are seen."""
import json
import os
import signal
import subprocess
import xml.etree.ElementTree as ET

import numpy as np
import pytest

from cli import TOOL, json_rows, run, sanitized
from formats import raw_bytes
from frames import thermal
from library import FIELDS, oracle

W, H = 16, 8
FRAME_BYTES = W * H * 2
SIZE = ["--width", W, "--height", H]


def frames(count, seed=1):
    # Scaled so that stdDev spreads over the frames and the limits below split them.
    return [(thermal(W, H, seed + i).astype(np.int64) * (1 + i % 3) // 2).astype(np.uint16)
            for i in range(count)]


def summary(stderr):
    """The run's JSON summary: the last line on stderr."""
    return json.loads(stderr.decode().splitlines()[-1])


def junit(path):
    """Per suite: its name, status property and testcases."""
    root = ET.parse(path).getroot()
    return [(s.get("name"), s.find("properties/property[@name='status']").get("value"), s.findall("testcase"))
            for s in root.findall("testsuite")]


def figures(frame):
    return dict(zip(FIELDS, oracle(frame)))


def fails(frame, limits):
    """The `max` limits a frame fails, named as the tool names them."""
    found = figures(frame)
    return [f"{name}<={value}" for name, value in limits if not found[name] <= float(value)]


def median_stddev(frames_):
    return str(sorted(figures(f)["stdDev"] for f in frames_)[len(frames_) // 2])


def gst_file(path):
    # Core elements only: each block of the file is one frame.
    return f"filesrc location={path} blocksize={FRAME_BYTES} ! video/x-raw,format=GRAY16_LE,width={W},height={H}," \
           "framerate=0/1"


@pytest.fixture
def unit(tmp_path):
    data = frames(6)
    path = tmp_path / "unit.raw"
    path.write_bytes(raw_bytes(data))
    (tmp_path / "partial.raw").write_bytes(raw_bytes(data)[:-10])
    return path, data


# Each run: its inputs (UNIT: six frames; PIPELINE: the same through --gst),
# whether its limit is loose, then the status, exit status and the input whose
# problem it records. Counts are checked against the library's figures.
@pytest.mark.parametrize("inputs, loose, status, exit_status, problem", [
    (["UNIT"], True, "complete", 0, None),
    (["UNIT"], False, "complete", 3, None),
    (["UNIT", "nosuch.raw"], False, "error", 1, "nosuch.raw"),
    (["UNIT", "partial.raw"], False, "error", 1, "partial.raw"),
    (["--frames", "9", "--gst", "PIPELINE"], False, "error", 1, "gst:PIPELINE"),
], ids=["all pass", "a limit failed", "a missing input", "a cut last frame", "frames beyond the end"])
def test_status_exit_and_counts_in_the_json_summary_and_junit(tmp_path, unit, inputs, loose, status, exit_status,
                                                             problem):
    path, data = unit
    limits = [("stdDev", "1e9" if loose else median_stddev(data))]
    inputs = [str(path) if a == "UNIT" else gst_file(path) if a == "PIPELINE" else a for a in inputs]
    report = tmp_path / "gate.xml"
    result = run("--json", *SIZE, "--max", f"stdDev={limits[0][1]}", "--junit", report, *inputs, cwd=tmp_path)
    assert result.returncode == exit_status, result.stderr

    evaluated = data + (data[:-1] if "partial.raw" in inputs else [])
    expected_failed = sum(1 for f in evaluated if fails(f, limits))
    assert len(json_rows(result.stdout)) == len(evaluated)
    end = summary(result.stderr)
    assert (end["status"], end["exitStatus"]) == (status, exit_status)
    assert (end["evaluated"], end["passed"], end["failed"]) == (len(evaluated), len(evaluated) - expected_failed,
                                                                 expected_failed)
    assert (end["damaged"], end["lost"]) == (0, 0)
    assert end["framesAsked"] == (9 if "--frames" in inputs else -1)
    named = problem and problem.replace("PIPELINE", gst_file(path))
    assert [p["input"] for p in end["problems"]] == ([named] if problem else [])

    suites = junit(report)
    assert {stored for _, stored, _ in suites} == {status}
    assert sum(1 for _, _, cases in suites for c in cases if c.get("name").startswith("frame ")) == len(evaluated)
    errors = [name for name, _, cases in suites if any(c.find("error") is not None for c in cases)]
    assert errors == ([named] if problem else [])


def feed(tool, count, seed=1):
    """Feeds `count` frames and waits for their lines; returns the frames."""
    data = frames(count, seed)
    lines = []
    for frame in data:
        tool.stdin.write(raw_bytes([frame]))
        tool.stdin.flush()
        lines.append(tool.stdout.readline())
    assert all(lines), "a line missing for a frame fed"
    return data


def start(args, tmp_path, **kwargs):
    return subprocess.Popen([TOOL, "--json", *map(str, args)], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, cwd=tmp_path, **kwargs)


# A signal mid-run, while the tool waits on a pipe that stays open: the frames
# so far are in every output and the run is stopped, exit 1; with --frames 0
# on a live input, until stopped, it is the run's normal end.
@pytest.mark.parametrize("number, input_args, status, exit_status", [
    (signal.SIGTERM, [*SIZE, "-"], "stopped", 1),
    (signal.SIGHUP, [*SIZE, "-"], "stopped", 1),
    (signal.SIGINT, [*SIZE, "-"], "stopped", 1),
    (signal.SIGTERM, ["--frames", 200, "--gst", "fdsrc fd=0 blocksize=%d ! video/x-raw,format=GRAY16_LE,"
                      "width=%d,height=%d,framerate=0/1" % (FRAME_BYTES, W, H)], "stopped", 1),
    (signal.SIGTERM, ["--frames", 0, "--gst", "fdsrc fd=0 blocksize=%d ! video/x-raw,format=GRAY16_LE,"
                      "width=%d,height=%d,framerate=0/1" % (FRAME_BYTES, W, H)], "complete", 0),
], ids=["SIGTERM", "SIGHUP", "SIGINT", "SIGTERM live", "SIGTERM until stopped"])
def test_a_signal_stops_the_run_with_every_output_written(tmp_path, number, input_args, status, exit_status):
    report, page = tmp_path / "gate.xml", tmp_path / "run.html"
    tool = start(["--max", "stdDev=1e9", "--junit", report, "--report", page, *input_args], tmp_path)
    try:
        data = feed(tool, 4)
        tool.send_signal(number)
        tool.wait(timeout=30)  # stdin stays open: no end of input but the signal
        rest, err = tool.stdout.read(), tool.stderr.read()
    finally:
        tool.kill()
        tool.stdin.close()
    assert tool.returncode == exit_status, err
    assert rest == b""
    end = summary(err)
    assert (end["status"], end["exitStatus"], end["evaluated"]) == (status, exit_status, len(data))
    (name, stored, cases), = junit(report)
    assert stored == status and len([c for c in cases if c.get("name").startswith("frame ")]) == len(data)
    assert ("stopped by a signal after 4 frames" in err.decode()) == (status == "stopped")
    assert f"run {status}: 4 ".encode() in page.read_bytes()


def test_a_second_signal_ends_the_tool_at_once(tmp_path):
    # Both arrive while it is held stopped: the first asks for a clean stop,
    # the other (whichever thread takes it) ends the tool by that signal.
    tool = start([*SIZE, "-"], tmp_path)
    try:
        feed(tool, 1)
        tool.send_signal(signal.SIGSTOP)
        tool.send_signal(signal.SIGHUP)
        tool.send_signal(signal.SIGTERM)
        tool.send_signal(signal.SIGCONT)
        assert tool.wait(timeout=30) in (-signal.SIGHUP, -signal.SIGTERM)
    finally:
        tool.kill()
        tool.communicate()


# SIGKILL mid-run: the JUnit file and the report are the previous ones, whole,
# or none, and no temporary file is left beside them.
@pytest.mark.parametrize("previous", [True, False])
def test_a_killed_run_leaves_the_previous_junit_and_report_or_none(tmp_path, previous):
    folder = tmp_path / "out"
    folder.mkdir()
    report, page = folder / "gate.xml", folder / "run.html"
    if previous:
        report.write_bytes(b"<testsuites/>\n")
        page.write_bytes(b"<!DOCTYPE html>previous\n")
    tool = start([*SIZE, "--junit", report, "--report", page, "-"], tmp_path)
    try:
        feed(tool, 3)
        tool.send_signal(signal.SIGKILL)
        tool.wait(timeout=30)
    finally:
        tool.kill()
        tool.stdin.close()
    expected = {"gate.xml": b"<testsuites/>\n", "run.html": b"<!DOCTYPE html>previous\n"} if previous else {}
    assert {p.name: p.read_bytes() for p in folder.iterdir()} == expected


def test_one_failure_names_every_failed_limit_per_frame_or_per_input(tmp_path, unit):
    path, data = unit
    limits = [("stdDev", median_stddev(data)), ("mean", str(sorted(figures(f)["mean"] for f in data)[2]))]
    expected = [fails(f, limits) for f in data]
    assert any(len(e) == 2 for e in expected) and any(len(e) == 1 for e in expected) and [] in expected
    limit_args = [a for name, value in limits for a in ("--max", f"{name}={value}")]

    per_frame, per_input = tmp_path / "frames.xml", tmp_path / "inputs.xml"
    assert run(*SIZE, *limit_args, "--junit", per_frame, path).returncode == 3
    (_, _, cases), = junit(per_frame)
    failures = [c.findall("failure") for c in cases]
    assert [len(f) for f in failures] == [min(len(e), 1) for e in expected]
    assert [f[0].get("type").split(";") if f else [] for f in failures] == expected
    for found, names in zip(failures, expected):
        for name in names:
            assert name.split("<=")[0] + " " in found[0].get("message")

    assert run(*SIZE, *limit_args, "--junit", per_input, "--junit-cases", "file", path, path).returncode == 3
    suites = ET.parse(per_input).getroot().findall("testsuite")
    failed = sum(1 for e in expected if e)
    assert len(suites) == 2
    for suite in suites:
        (case,) = suite.findall("testcase")
        assert case.get("name") == "frames" and (suite.get("tests"), suite.get("failures")) == ("1", "1")
        properties = {p.get("name"): p.get("value") for p in suite.iter("property")}
        assert (properties["frames"], properties["passed"], properties["failed"]) == (
            str(len(data)), str(len(data) - failed), str(failed))
        message = case.find("failure").get("message")
        assert message.startswith(f"{failed} of {len(data)} frames failed")
        for name, value in limits:
            count = sum(1 for e in expected if f"{name}<={value}" in e)
            assert f"{name}<={value} ({count} frame" in message


def test_junit_memory_stays_bounded_over_a_million_frames(tmp_path):
    if sanitized():
        pytest.skip("a sanitizer's own memory is not the tool's")
    count, w, h = 1_000_000, 8, 2
    path = tmp_path / "long.raw"
    # A thousand frames written over and over, so that this process stays
    # small: its size when it starts the tool counts in the tool's peak.
    block = (np.arange(1000 * w * h) * 7919 % 65536).astype("<u2").tobytes()
    with open(path, "wb") as out:
        for _ in range(count // 1000):
            out.write(block)
    report = tmp_path / "long.xml"
    # Started from a small process of its own: a child's peak counts the
    # parent's size when it was forked, and this one holds the test session.
    measure = ("import os, subprocess, sys; p = subprocess.Popen(sys.argv[1:], stdout=subprocess.DEVNULL, "
               "stderr=subprocess.DEVNULL); _, s, u = os.wait4(p.pid, 0); "
               "print(os.waitstatus_to_exitcode(s), u.ru_maxrss)")
    status, peak = map(int, subprocess.run(
        ["/usr/bin/python3", "-c", measure, TOOL, "--csv", "--jobs", "2", "--width", str(w), "--height", str(h),
         "--max", "halfDiff=0", "--junit", str(report), str(path)], capture_output=True, check=True).stdout.split())
    assert status == 3
    assert peak / 1024 < 64, peak / 1024
    with open(report, "rb") as document:
        assert sum(1 for line in document if line.startswith(b"    <testcase ")) == count
