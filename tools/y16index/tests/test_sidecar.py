"""The sidecar of a raw recording (FILE.raw.json, as --save writes it): the
file reader takes the frame size from it, refuses a --width/--height or a
file size that contradicts it, and refuses a sidecar that is not one of the
tool's (not JSON, huge, nested, wrong types) with a clear message."""
import json
import os

import pytest

from bits import bits
from cli import records, run
from frames import SAMPLES, sample_frames
from library import oracle

GOOD = {"width": 384, "height": 288, "pixelFormat": "Y16", "frames": 4}


@pytest.fixture
def recording(tmp_path):
    raw = tmp_path / "x.raw"
    raw.write_bytes(open(SAMPLES, "rb").read())
    return raw


def sidecar_of(raw, text):
    (raw.parent / (raw.name + ".json")).write_text(text)


def test_the_sidecar_gives_the_frame_size_and_camera_strings_may_hold_any_bytes(recording):
    camera = {"vendor": "Acme \u00e9", "model": "T-640", "serial": "SN\udcff1", "firmware": ""}
    # As the tool writes a byte that is not UTF-8: \udcff for 0xff.
    sidecar_of(recording, json.dumps({**GOOD, "camera": camera}))
    result = run("--json", recording)
    assert result.returncode == 0, result.stderr
    assert records(result.stdout) == [bits(oracle(f)) for f in sample_frames()]
    given = run("--json", "--width", 384, "--height", 288, recording)
    assert given.returncode == 0 and given.stdout == result.stdout


def wrong(**changes):
    return json.dumps({**GOOD, **changes})


@pytest.mark.parametrize("text, problem", [
    ("not json", "x.raw.json is not valid JSON (at byte 0)"),
    (wrong()[:-1], "x.raw.json is not valid JSON"),
    (wrong() + " {}", "x.raw.json is not valid JSON"),
    ("[" * 3000 + "]" * 3000, "x.raw.json is larger than 4096 bytes"),
    ('{"width": 384' + " " * 5000 + "}", "x.raw.json is larger than 4096 bytes"),
    (wrong(width={"a": {"b": [1]}}), "x.raw.json: width is not a whole number from 1 to 32768"),
    (wrong(width="384"), "x.raw.json: width is not a whole number"),
    (wrong(height=288.0), "x.raw.json: height is not a whole number"),
    (wrong(height=-288), "x.raw.json: height is not a whole number"),
    (wrong(width=0), "x.raw.json: width is not a whole number from 1 to 32768"),
    (wrong(width=40000), "x.raw.json: width is not a whole number from 1 to 32768"),
    (wrong(frames=1e3), "x.raw.json: frames is not a whole number"),
    (wrong(frames=99999999999999999999999), "x.raw.json: frames is not a whole number"),
    (wrong(pixelFormat="Y8"), "x.raw.json says pixel format Y8, not Y16"),
    (wrong(pixelFormat=None), "x.raw.json: pixelFormat is not a text"),
    (wrong(camera={"vendor": {"nested": "x"}}), "x.raw.json: camera.vendor is not a text"),
    (wrong(camera={"lens": "A"}), "x.raw.json has a field 'camera.lens' that no sidecar has"),
    (wrong(extra=1), "x.raw.json has a field 'extra' that no sidecar has"),
    ('{"width":384,"width":384,"height":288,"pixelFormat":"Y16","frames":4}', "x.raw.json gives width twice"),
    (json.dumps({k: v for k, v in GOOD.items() if k != "frames"}), "x.raw.json lacks frames"),
    (wrong(frames=3), "x.raw.json says 3 frames of 384x288, but the file has 884736 bytes"),
    (wrong(width=288, height=384, frames=4), None),  # the same bytes, another shape: allowed
])
def test_a_sidecar_that_is_not_the_tools_is_refused(recording, text, problem):
    sidecar_of(recording, text)
    result = run("--json", recording, cwd=recording.parent)
    if problem is None:
        assert result.returncode == 0, result.stderr
        return
    assert result.returncode == 1 and result.stdout == b""
    assert problem in result.stderr.decode()


def test_a_sidecar_that_contradicts_the_size_given_or_is_a_fifo_is_refused(recording):
    sidecar_of(recording, wrong())
    contradicted = run("--width", 640, "--height", 512, recording)
    assert contradicted.returncode == 1
    assert f"{recording}.json says 384x288, not 640x512" in contradicted.stderr.decode()
    os.unlink(f"{recording}.json")
    os.mkfifo(f"{recording}.json")
    fifo = run("--json", recording, timeout=20)
    assert fifo.returncode == 1 and f"{recording}.json is not a regular file" in fifo.stderr.decode()
