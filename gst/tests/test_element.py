"""Tests of the GStreamer element y16index in real pipelines, run with Debian's
python3-pytest and python3-gi.

GST_PLUGIN_PATH points at the plugin under test and Y16INDEX_LIB at the
shared library: every message is checked bit for bit against the library
called directly on the same samples."""
import subprocess

import gi
import numpy as np
import pytest

from bits import bits
from frames import SAMPLES, sample_frames, thermal
from library import FIELDS, oracle

gi.require_version("Gst", "1.0")
gi.require_version("GstVideo", "1.0")
from gi.repository import Gst, GstVideo  # noqa: E402

Gst.init(None)

SEQUENCE = f"filesrc location={SAMPLES} ! rawvideoparse format=gray16-le width=384 height=288"
NO_PTS = Gst.CLOCK_TIME_NONE


def run(pipeline, feed=None, timeout=30):
    """Plays `pipeline` to its end. Returns (messages, errors, sink buffers):
    the y16index messages as dicts, the error texts, and the bytes each
    buffer reaching an appsink named "out" held. `feed(appsrc)` pushes input
    into an appsrc named "in"."""
    p = Gst.parse_launch(pipeline)
    received = []
    out = p.get_by_name("out")
    if out is not None:
        def on_sample(sink):
            buffer = sink.emit("pull-sample").get_buffer()
            received.append(buffer.extract_dup(0, buffer.get_size()))
            return Gst.FlowReturn.OK
        out.set_property("emit-signals", True)
        out.connect("new-sample", on_sample)
    bus = p.get_bus()
    p.set_state(Gst.State.PLAYING)
    if feed is not None:
        feed(p.get_by_name("in"))
    messages, errors = [], []
    try:
        while True:
            m = bus.timed_pop_filtered(timeout * Gst.SECOND,
                                       Gst.MessageType.ELEMENT | Gst.MessageType.ERROR | Gst.MessageType.EOS)
            assert m is not None, "the pipeline neither ended nor failed"
            if m.type == Gst.MessageType.EOS:
                break
            if m.type == Gst.MessageType.ERROR:
                errors.append(m.parse_error()[0].message)
                break
            s = m.get_structure()
            if s.get_name() == "y16index":
                messages.append({s.nth_field_name(i): s.get_value(s.nth_field_name(i)) for i in range(s.n_fields())})
    finally:
        p.set_state(Gst.State.NULL)
    return messages, errors, received


def records(messages):
    return [bits([m[name] for name in FIELDS]) for m in messages]


@pytest.mark.parametrize("a, b", [(None, None), ((150, 110, 230, 170), (300, 200, 384, 288))])
def test_sample_sequence_equals_the_library(a, b):
    frames = sample_frames()
    rects = "".join(f" {name}={','.join(map(str, r))}" for name, r in (("a", a), ("b", b)) if r)
    messages, errors, _ = run(f"{SEQUENCE} ! y16index{rects} ! fakesink")
    assert errors == []
    assert [m["frame"] for m in messages] == [0, 1, 2, 3]
    assert [m["pts"] for m in messages] == [i * Gst.SECOND // 25 for i in range(4)]  # rawvideoparse's 25/1
    assert records(messages) == [bits(oracle(f, a, b)) for f in frames]
    assert {type(m["frame"]) for m in messages} == {int} and {type(m["mean"]) for m in messages} == {float}


@pytest.mark.parametrize("stride", [768, 800])  # GStreamer's own padding of 383 * 2 bytes; a camera's larger one
def test_padded_rows_give_the_unpadded_figures_and_leave_unchanged(stride):
    w, h = 383, 289
    frames = [thermal(w, h, seed) for seed in (1, 2)]
    padded = []
    for i, f in enumerate(frames):
        rows = np.full((h, stride // 2), 0xFFFF - i, dtype="<u2")  # padding that would change every figure
        rows[:, :w] = f
        padded.append(rows.tobytes())

    def feed(src):
        for i, data in enumerate(padded):
            buffer = Gst.Buffer.new_wrapped(data)
            buffer.pts = NO_PTS if i == 0 else 123456789
            if stride != 768:
                GstVideo.buffer_add_video_meta_full(buffer, GstVideo.VideoFrameFlags.NONE,
                                                    GstVideo.VideoFormat.GRAY16_LE, w, h, 1, [0, 0, 0, 0],
                                                    [stride, 0, 0, 0])
            src.emit("push-buffer", buffer)
        src.emit("end-of-stream")

    messages, errors, received = run(f"appsrc name=in format=time caps=video/x-raw,format=GRAY16_LE,width={w},"
                                     f"height={h},framerate=0/1 ! y16index ! appsink name=out", feed)
    assert errors == []
    assert [m["pts"] for m in messages] == [NO_PTS, 123456789]
    assert records(messages) == [bits(oracle(f)) for f in frames]
    assert received == padded


def test_gray8_is_refused_at_negotiation():
    result = subprocess.run(["gst-launch-1.0", "videotestsrc", "num-buffers=1", "!", "video/x-raw,format=GRAY8",
                             "!", "y16index", "!", "fakesink"], capture_output=True, timeout=30)
    assert result.returncode != 0
    assert b"y16index0 can't handle caps video/x-raw, format=(string)GRAY8" in result.stdout + result.stderr


@pytest.mark.parametrize("props, problem", [
    ("a=0,0,500,10", "rectangle A 0,0,500,10 is outside the 384x288 frame"),
    ("b=-1,0,10,10", "rectangle B -1,0,10,10 is outside the 384x288 frame"),
    ("b=10,10,10,20", "rectangle B 10,10,10,20 is empty"),
    ("a=1,2,3", "rectangle A '1,2,3' is not L,T,R,B"),
    ("a=1,2,3,4x", "rectangle A '1,2,3,4x' is not L,T,R,B"),
])
def test_bad_rectangle_is_an_error_naming_it(props, problem):
    messages, errors, _ = run(f"{SEQUENCE} ! y16index {props} ! fakesink")
    assert messages == []
    assert errors[:1] == [problem]


def test_rectangle_fitting_one_size_fails_at_another():
    # The same property is checked against each stream's own frame size.
    messages, _, _ = run("videotestsrc num-buffers=2 ! video/x-raw,format=GRAY16_LE,width=64,height=48"
                         " ! y16index a=0,0,64,48 ! fakesink")
    assert len(messages) == 2
    _, errors, _ = run("videotestsrc num-buffers=2 ! video/x-raw,format=GRAY16_LE,width=32,height=48"
                       " ! y16index a=0,0,64,48 ! fakesink")
    assert errors == ["rectangle A 0,0,64,48 is outside the 32x48 frame"]


def test_silent_posts_nothing():
    messages, errors, _ = run("videotestsrc num-buffers=3 ! video/x-raw,format=GRAY16_LE,width=64,height=48"
                              " ! y16index silent=true ! fakesink")
    assert messages == [] and errors == []


def test_short_buffer_is_an_error_not_a_read_past_its_end():
    def feed(src):
        src.emit("push-buffer", Gst.Buffer.new_wrapped(bytes(100)))
        src.emit("end-of-stream")

    messages, errors, _ = run("appsrc name=in caps=video/x-raw,format=GRAY16_LE,width=64,height=48,framerate=0/1"
                              " ! y16index ! fakesink", feed)
    assert messages == []
    assert errors == ["frame 0: buffer of 100 bytes does not hold a 64x48 frame"]


def test_inspect_documents_the_element():
    out = subprocess.run(["gst-inspect-1.0", "y16index"], capture_output=True, timeout=30, check=True).stdout.decode()
    for text in ["GRAY16_LE", "contrastToNoise", "Signal rectangle", "Reference rectangle", "silent"]:
        assert text in out
