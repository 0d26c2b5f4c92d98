"""Tests of the tool's live inputs: GStreamer pipelines (--gst) and GenICam
cameras through Aravis (--camera), run with Debian's python3-pytest.

Cameras are Aravis's own fakes: the in-process one ("Fake_1") and
arv-fake-gv-camera-0.8, a GigE Vision camera on loopback started here and
stopped by its own process id. Every record is checked bit for bit against
the library called directly on the same samples: those of the --save file,
which are also read back through the file reader."""
import json
import signal
import subprocess
import time

import numpy as np
import pytest

from bits import bits
from cli import TOOL, records, run
from frames import SAMPLES, sample_frames
from library import oracle

FAKE_SIZE = (512, 512)  # both Aravis fakes


def saved_frames(path, size):
    w, h = size
    data = np.fromfile(path, dtype="<u2")
    assert data.size % (w * h) == 0
    return data.reshape(-1, h, w)


def check_saved(result, path, size, count):
    """The run's records equal the library on the saved frames, and the saved
    file replayed through the file reader gives the same records."""
    frames = saved_frames(path, size)
    assert len(frames) == count
    live = records(result.stdout)
    assert live == [bits(oracle(f)) for f in frames]
    replay = run("--json", "--width", size[0], "--height", size[1], path)
    assert replay.returncode == 0 and records(replay.stdout) == live


SEQUENCE = f"filesrc location={SAMPLES} ! rawvideoparse format=gray16-le width=384 height=288"


def test_gst_pipeline_equals_the_library_in_every_output(tmp_path):
    frames = sample_frames()
    result = run("--json", "--gst", SEQUENCE)
    assert result.returncode == 0, result.stderr
    assert records(result.stdout) == [bits(oracle(f)) for f in frames]
    assert {json.loads(line)["file"] for line in result.stdout.decode().splitlines()} == {"gst:" + SEQUENCE}
    report = tmp_path / "r.html"
    csv = run("--csv", "--report", report, "--gst", SEQUENCE)
    assert csv.returncode == 0 and len(csv.stdout.decode().splitlines()) == 1 + len(frames)
    assert b"<svg" in report.read_bytes()


def test_gst_frames_stop_the_run_and_save_keeps_the_unpadded_samples(tmp_path):
    saved = tmp_path / "v.raw"
    # Odd width: GStreamer pads each row, the tool must take the unpadded frame.
    result = run("--json", "--frames", 3, "--save", saved,
                 "--gst", "videotestsrc pattern=snow ! video/x-raw,width=37,height=20")
    assert result.returncode == 0, result.stderr
    check_saved(result, saved, (37, 20), 3)


@pytest.mark.parametrize("pipeline, problem", [
    ("videotestsrc ! video/x-raw,format=GRAY8", "the pipeline does not give GRAY16_LE"),
    ("nosuchelement", 'no element "nosuchelement"'),
    ("videotestsrc num-buffers=0", "the pipeline ended before its first frame"),
])
def test_gst_bad_pipeline_is_exit_1_naming_the_problem(pipeline, problem):
    result = run("--gst", pipeline)
    assert result.returncode == 1 and result.stdout == b""
    assert problem in result.stderr.decode()


def test_in_process_fake_camera_is_switched_to_mono16_and_gives_one_frame_by_default(tmp_path):
    # Fake_1 starts in Mono8: 8-bit frames would not fill 512x512x2 bytes.
    saved = tmp_path / "c.raw"
    result = run("--json", "--camera", "Fake_1", "--frames", 4, "--save", saved)
    assert result.returncode == 0, result.stderr
    check_saved(result, saved, FAKE_SIZE, 4)
    assert "camera:Fake_1: 4 frames evaluated, 0 damaged, 0 lost" in result.stderr.decode()
    assert run("--camera", "Fake_1").stdout.decode().count("camera:Fake_1") == 1  # one frame by default


def test_list_cameras_names_the_fake_and_a_missing_camera_is_exit_1():
    listed = run("--list-cameras")
    assert listed.returncode == 0 and "Fake_1" in listed.stdout.decode()
    missing = run("--camera", "no-such-camera")
    assert missing.returncode == 1 and "no camera no-such-camera" in missing.stderr.decode()


def lines_until(process, count, seconds=20):
    lines = []
    deadline = time.monotonic() + seconds
    while len(lines) < count and time.monotonic() < deadline:
        line = process.stdout.readline()
        if not line:
            break
        lines.append(line)
    return lines


@pytest.mark.parametrize("live, size", [(["--camera", "Fake_1"], FAKE_SIZE),
                                        (["--gst", "videotestsrc is-live=true ! video/x-raw,width=64,height=48"],
                                         (64, 48))])
def test_ctrl_c_stops_cleanly_with_every_output_written(tmp_path, live, size):
    report, saved = tmp_path / "r.html", tmp_path / "c.raw"
    tool = subprocess.Popen([TOOL, "--json", "--frames", "0", "--report", report, "--save", saved, *live],
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    try:
        first = lines_until(tool, 3)
        assert len(first) == 3
        tool.send_signal(signal.SIGINT)
        rest, err = tool.communicate(timeout=20)
    finally:
        tool.kill()
    assert tool.returncode == 0, err
    frames = saved_frames(saved, size)
    assert records(b"".join(first) + rest) == [bits(oracle(f)) for f in frames]
    assert b"<svg" in report.read_bytes()


@pytest.fixture
def gv_camera(request):
    """arv-fake-gv-camera-0.8 on 127.0.0.1, with the arguments of the test's
    parameter; yields its process, stopped afterwards by its own pid."""
    extra = getattr(request, "param", [])
    camera = subprocess.Popen(["arv-fake-gv-camera-0.8", "-i", "127.0.0.1", *extra],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        deadline = time.monotonic() + 10
        while run("--list-cameras").stdout.decode().find("127.0.0.1") < 0:
            assert camera.poll() is None and time.monotonic() < deadline, "the fake GigE Vision camera did not start"
            time.sleep(0.1)
        yield camera
    finally:
        camera.terminate()
        try:
            camera.wait(timeout=10)
        except subprocess.TimeoutExpired:
            camera.kill()
            camera.wait()


def test_gige_camera_on_loopback_equals_the_library(gv_camera, tmp_path):
    saved = tmp_path / "g.raw"
    result = run("--json", "--camera", "127.0.0.1", "--frames", 5, "--save", saved)
    assert result.returncode == 0, result.stderr
    check_saved(result, saved, FAKE_SIZE, 5)


@pytest.mark.parametrize("gv_camera", [["-r", "2"]], indirect=True)  # 2 packets in 1,000 lost
def test_damaged_frames_are_reported_counted_and_not_evaluated(gv_camera, tmp_path):
    saved = tmp_path / "g.raw"
    result = run("--json", "--camera", "127.0.0.1", "--frames", 12, "--save", saved)
    assert result.returncode == 0, result.stderr
    check_saved(result, saved, FAKE_SIZE, 12)
    err = result.stderr.decode()
    damaged = err.count("arrived damaged")
    assert damaged > 0  # about half of the 350-packet frames lose one
    assert f"12 frames evaluated, {damaged} damaged" in err


def test_camera_that_stops_ends_the_run_with_the_frames_so_far(gv_camera, tmp_path):
    saved = tmp_path / "g.raw"
    tool = subprocess.Popen([TOOL, "--json", "--frames", "0", "--timeout", "1", "--save", saved,
                             "--camera", "127.0.0.1"], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    try:
        first = lines_until(tool, 2)
        assert len(first) == 2
        gv_camera.terminate()
        gv_camera.wait(timeout=10)
        rest, err = tool.communicate(timeout=20)
    finally:
        tool.kill()
    assert tool.returncode == 1
    assert "the camera sent no whole frame for 1 s" in err.decode()
    frames = saved_frames(saved, FAKE_SIZE)
    assert records(b"".join(first) + rest) == [bits(oracle(f)) for f in frames]
