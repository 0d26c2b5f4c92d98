"""Tests of the tool's live inputs: GStreamer pipelines (--gst) and GenICam
cameras through Aravis (--camera), run with Debian's python3-pytest.

Cameras are Aravis's own fakes, the in-process one ("Fake_1") and
arv-fake-gv-camera-0.8, and gige_camera.py, our GigE Vision camera that loses
packets and resends them; the GigE Vision ones on loopback, started here and
stopped by their own process ids. Every record is checked bit for bit against
the library called directly on the same samples: those of the --save file,
which are also read back through the file reader."""
import contextlib
import json
import re
import signal
import subprocess
import sys
import time

import numpy as np
import pytest

import gige_camera
from bits import bits
from cli import TOOL, records, run
from frames import SAMPLES, sample_frames
from library import oracle
from processes import stop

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
    # Refused as the pipeline is built, and only once its frames flow.
    ("videotestsrc ! video/x-raw,format=GRAY8", "the pipeline gives GRAY8, not GRAY16_LE"),
    ("filesrc location=%s ! rawvideoparse format=gray8 width=384 height=288" % SAMPLES,
     "the pipeline gives GRAY8, not GRAY16_LE"),
    ("nosuchelement", 'no element "nosuchelement"'),
    ("videotestsrc num-buffers=0", "the pipeline ended before its first frame"),
])
def test_gst_bad_pipeline_is_exit_1_naming_the_problem(pipeline, problem):
    result = run("--gst", pipeline)
    assert result.returncode == 1 and result.stdout == b""
    assert problem in result.stderr.decode()


def test_gst_partial_last_frame_is_reported_as_the_file_reader_reports_it(tmp_path):
    part = tmp_path / "part.raw"
    part.write_bytes(open(SAMPLES, "rb").read()[:384 * 288 * 2 + 1000])
    from_file = run("--json", "--width", 384, "--height", 288, part)
    problem = from_file.stderr.decode().split(": ", 2)[2]
    assert from_file.returncode == 1 and "partial last frame of 1000 bytes" in problem
    for pipeline in [f"filesrc location={part} ! rawvideoparse format=gray16-le width=384 height=288",
                     f"filesrc location={part} blocksize={384 * 288 * 2} "
                     "! video/x-raw,format=GRAY16_LE,width=384,height=288,framerate=0/1"]:
        live = run("--json", "--gst", pipeline)
        assert live.returncode == 1 and records(live.stdout) == records(from_file.stdout) != []
        # The problem's line, before the closing summary of a live run.
        assert live.stderr.decode().splitlines(keepends=True)[0] == f"y16index: gst:{pipeline}: {problem}"


FAKE = ["--with-fake", "--camera", "Fake_1"]


def test_in_process_fake_camera_is_switched_to_mono16_and_gives_one_frame_by_default(tmp_path):
    # Fake_1 starts in Mono8: 8-bit frames would not fill 512x512x2 bytes.
    saved = tmp_path / "c.raw"
    result = run("--json", *FAKE, "--frames", 4, "--save", saved)
    assert result.returncode == 0, result.stderr
    check_saved(result, saved, FAKE_SIZE, 4)
    assert "camera:Fake_1: 4 frames evaluated, 0 damaged, 0 lost" in result.stderr.decode()
    assert run(*FAKE).stdout.decode().count("camera:Fake_1") == 1  # one frame by default


def test_in_process_fake_camera_only_when_asked_for_and_a_missing_camera_is_exit_1():
    assert "Fake_1" not in run("--list-cameras").stdout.decode()
    listed = run("--list-cameras", "--with-fake")
    assert listed.returncode == 0 and "Fake_1" in listed.stdout.decode()
    unasked = run("--camera", "Fake_1")
    assert unasked.returncode == 1 and unasked.stdout == b""
    assert "Aravis's in-process fake camera needs --with-fake" in unasked.stderr.decode()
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


@pytest.mark.parametrize("live, size", [(FAKE, FAKE_SIZE),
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


def start_gv_camera(*extra):
    """arv-fake-gv-camera-0.8 on 127.0.0.1 only."""
    return subprocess.Popen(["arv-fake-gv-camera-0.8", "-i", "127.0.0.1", *extra],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


@pytest.fixture
def gv_camera(request):
    """arv-fake-gv-camera-0.8 on 127.0.0.1, with the arguments of the test's
    parameter; yields its process, stopped afterwards by its own pid."""
    camera = start_gv_camera(*getattr(request, "param", []))
    try:
        deadline = time.monotonic() + 10
        while run("--list-cameras").stdout.decode().find("127.0.0.1") < 0:
            assert camera.poll() is None and time.monotonic() < deadline, "the fake GigE Vision camera did not start"
            time.sleep(0.1)
        yield camera
    finally:
        stop(camera)


@pytest.mark.parametrize("gv_camera", [["-s", "SN-7"]], indirect=True)
def test_camera_run_starts_with_the_camera_and_its_frame_size_and_saves_them_in_the_sidecar(gv_camera, tmp_path):
    saved = tmp_path / "g.raw"
    result = run("--json", "--camera", "127.0.0.1", "--frames", 2, "--save", saved)
    assert result.returncode == 0, result.stderr
    first = result.stderr.decode().splitlines()[0]
    shown = re.fullmatch(r"y16index: camera:127\.0\.0\.1: 512x512 Mono16; vendor (.+), model (.+), "
                         r"serial (.+), firmware (.+); packet resend off \(the camera does not offer it\)", first)
    assert shown and shown.group(1) == "Aravis" and shown.group(3) == "SN-7", first
    sidecar = json.loads((tmp_path / "g.raw.json").read_text())
    assert sidecar == {"width": 512, "height": 512, "pixelFormat": "Y16", "frames": 2,
                       "camera": dict(zip(["vendor", "model", "serial", "firmware"], shown.groups()))}


def later_file(path):
    """Writes the sample sequence to `path` whole, by a rename."""
    temporary = path.with_suffix(".tmp")
    temporary.write_bytes(open(SAMPLES, "rb").read())
    temporary.rename(path)


@pytest.mark.parametrize("kind", ["camera", "pipeline"])
def test_wait_takes_a_camera_or_pipeline_that_appears_after_the_start(tmp_path, kind):
    later = tmp_path / "later.raw"
    live = (["--camera", "127.0.0.1", "--frames", 3] if kind == "camera" else
            ["--gst", f"filesrc location={later} ! rawvideoparse format=gray16-le width=384 height=288"])
    # The default: no waiting.
    at_once = run(*live, "--timeout", 1) if kind == "camera" else run(*live)
    assert at_once.returncode == 1 and at_once.stdout == b""
    given_up = run("--wait", 1, *live)
    assert given_up.returncode == 1 and "(waited 1 s)" in given_up.stderr.decode()

    saved = tmp_path / "w.raw"
    tool = subprocess.Popen([TOOL, "--json", "--wait", "20", "--save", saved, *map(str, live)],
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    camera = None
    try:
        time.sleep(1.5)
        if kind == "camera":
            camera = start_gv_camera()
        else:
            later_file(later)
        out, err = tool.communicate(timeout=60)
    finally:
        tool.kill()
        if camera:
            stop(camera)
    assert tool.returncode == 0, err
    size = FAKE_SIZE if kind == "camera" else (384, 288)
    frames = saved_frames(saved, size)
    assert len(frames) == (3 if kind == "camera" else 4)
    assert records(out) == [bits(oracle(f)) for f in frames]


SNOW = ["--gst", "videotestsrc pattern=snow ! video/x-raw,width=37,height=20", "--frames"]


def test_save_refuses_an_existing_file_and_overwrite_replaces_it_never_through_a_link(tmp_path):
    saved, elsewhere = tmp_path / "s.raw", tmp_path / "elsewhere.raw"
    saved.write_bytes(b"an earlier recording")
    refused = run("--json", *SNOW, 2, "--save", saved)
    assert refused.returncode == 1 and refused.stdout == b""
    assert f"--save {saved}: the file exists already; --overwrite replaces it" in refused.stderr.decode()
    assert saved.read_bytes() == b"an earlier recording"

    elsewhere.write_bytes(b"not ours")
    saved.unlink()
    saved.symlink_to(elsewhere)
    for count in (3, 2):  # over the link, then over the recording
        replaced = run("--json", *SNOW, count, "--save", saved, "--overwrite")
        assert replaced.returncode == 0, replaced.stderr
        assert not saved.is_symlink() and elsewhere.read_bytes() == b"not ours"
        check_saved(replaced, saved, (37, 20), count)
        assert json.loads((tmp_path / "s.raw.json").read_text()) == {
            "width": 37, "height": 20, "pixelFormat": "Y16", "frames": count}
        # The sidecar stands for --width and --height, and contradicting it is refused.
        replay = run("--json", saved)
        assert replay.returncode == 0 and records(replay.stdout) == records(replaced.stdout)
    wrong = run("--width", 20, "--height", 37, saved)
    assert wrong.returncode == 1 and f"{saved}.json says 37x20, not 20x37" in wrong.stderr.decode()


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


# Our own GigE Vision camera (gige_camera.py), which offers packet resend and
# loses a seeded share of its data packets on first send.
OWN_SIZE = (gige_camera.WIDTH, gige_camera.HEIGHT)
OWN_CAMERA = ["--json", "--camera", "127.0.0.1", "--frames", 20]


@contextlib.contextmanager
def own_camera(tmp_path, *args):
    """gige_camera.py on 127.0.0.1 with `args`; yields its log's path, stopped
    afterwards by its own pid. A port already taken fails here, by its log."""
    log = tmp_path / "camera.log"
    with open(log, "wb") as errors:
        camera = subprocess.Popen([sys.executable, gige_camera.__file__, *map(str, args)],
                                  stdout=subprocess.PIPE, stderr=errors)
    try:
        assert camera.stdout.readline() == b"ready\n", log.read_text()
        yield log
    finally:
        stop(camera)


def logged(log, what):
    """The (block, packet) pairs of the camera's log lines `what BLOCK PACKET`."""
    return {(int(b), int(p)) for b, p in re.findall(rf"^{what} (\d+) (\d+)$", log.read_text(), re.M)}


def own_run(tmp_path, *camera_args):
    """A 20-frame run on our camera: its stderr, the camera's log and the
    blocks of the saved frames, each saved frame checked to be the camera's
    frame of its block and every record the library's on it."""
    saved = tmp_path / "g.raw"
    with own_camera(tmp_path, *camera_args) as log:
        result = run(*OWN_CAMERA, "--save", saved)
    assert result.returncode == 0, result.stderr
    check_saved(result, saved, OWN_SIZE, 20)
    frames = saved_frames(saved, OWN_SIZE)
    blocks = [int(f[0, 0]) for f in frames]  # the camera writes its block number there
    assert blocks == sorted(set(blocks)) and all(np.array_equal(f, gige_camera.frame(b))
                                                 for f, b in zip(frames, blocks))
    err = result.stderr.decode()
    damaged, lost = map(int, re.search(r"20 frames evaluated, (\d+) damaged, (\d+) lost", err).groups())
    # A frame missed whole (the host too busy to take it) is lost, not damaged.
    assert lost >= len(set(range(1, blocks[-1] + 1)) - set(blocks)) - damaged
    return err, log, blocks, damaged


@pytest.mark.parametrize("drop", [0.02, 0.05])
def test_packet_resend_makes_every_frame_of_a_lossy_link_whole(tmp_path, drop):
    err, log, blocks, damaged = own_run(tmp_path, "--drop", drop)
    assert err.splitlines()[0].endswith("; packet resend on"), err
    assert damaged == 0 and "camera frame" not in err
    # The link did lose packets of these frames, and every one came back.
    lost = {(b, p) for b, p in logged(log, "dropped") if b in blocks}
    assert lost and lost <= logged(log, "resent")


def test_without_resend_the_same_link_gives_damaged_frames_counted_and_not_evaluated(tmp_path):
    err, log, blocks, damaged = own_run(tmp_path, "--drop", 0.02, "--no-resend")
    assert err.splitlines()[0].endswith("; packet resend off (the camera does not offer it)"), err
    reported = {int(b) for b in re.findall(r"camera frame (\d+) arrived damaged", err)}
    hurt = {b for b, _ in logged(log, "dropped") if b <= blocks[-1]}
    # Every frame that lost a packet is reported damaged and counted, none evaluated.
    assert hurt and hurt <= reported and not reported & set(blocks) and damaged == len(reported)
    assert not logged(log, "resent")
