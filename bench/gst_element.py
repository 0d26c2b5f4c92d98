"""What the GStreamer element costs: frames per second of
videotestsrc ! y16index ! fakesink against the same pipeline without the
element, at 640x512, the runs interleaved in one process. videotestsrc draws
every frame and takes most of the time, so the same pair runs once more on
one drawn frame repeated by imagefreeze: there the time the element adds to
a frame, set beside one library call on that frame, is what it costs.

  GST_PLUGIN_PATH=build/gst Y16INDEX_LIB=build/src/libGetIndexofY16.so \\
    /usr/bin/python3 bench/gst_element.py [FRAMES [ROUNDS]]
"""
import ctypes
import os
import sys
import time

import gi
import numpy as np

gi.require_version("Gst", "1.0")
from gi.repository import Gst  # noqa: E402

WIDTH, HEIGHT = 640, 512
CAPS = f"video/x-raw,format=GRAY16_LE,width={WIDTH},height={HEIGHT},framerate=30/1"
SOURCES = {"videotestsrc": f"videotestsrc num-buffers={{}} ! {CAPS}",
           "frozen": f"videotestsrc num-buffers=1 ! {CAPS} ! imagefreeze num-buffers={{}}"}


class IndexofY16(ctypes.Structure):
    _fields_ = [("halfDiff", ctypes.c_int32), ("mean", ctypes.c_double), ("stdDev", ctypes.c_double),
                ("nonUniformity", ctypes.c_double), ("contrastToNoise", ctypes.c_double)]


def seconds(pipeline):
    """Plays `pipeline` to its end; the bus drops the element's messages as it goes."""
    p = Gst.parse_launch(pipeline)
    p.set_state(Gst.State.PAUSED)
    p.get_state(Gst.CLOCK_TIME_NONE)  # prerolled: the first frame is made before the clock starts
    start = time.perf_counter()
    p.set_state(Gst.State.PLAYING)
    m = p.get_bus().timed_pop_filtered(120 * Gst.SECOND, Gst.MessageType.EOS | Gst.MessageType.ERROR)
    elapsed = time.perf_counter() - start
    p.set_state(Gst.State.NULL)
    if m is None or m.type != Gst.MessageType.EOS:
        sys.exit(f"gst_element: {pipeline} did not end cleanly")
    return elapsed


def one_frame():
    p = Gst.parse_launch(SOURCES["videotestsrc"].format(1) + " ! appsink name=out")
    p.set_state(Gst.State.PLAYING)
    buffer = p.get_by_name("out").emit("pull-sample").get_buffer()
    frame = np.frombuffer(buffer.extract_dup(0, buffer.get_size()), dtype="<u2").copy()
    p.set_state(Gst.State.NULL)
    return frame


def call_seconds(frame, calls):
    lib = ctypes.CDLL(os.environ["Y16INDEX_LIB"])
    lib.GetIndexofY16.restype = IndexofY16
    lib.GetIndexofY16.argtypes = [ctypes.POINTER(ctypes.c_uint16)] + [ctypes.c_int32] * 10
    pointer = frame.ctypes.data_as(ctypes.POINTER(ctypes.c_uint16))
    bw, bh = WIDTH // 4, HEIGHT // 4
    rects = ((WIDTH - bw) // 2, (HEIGHT - bh) // 2, (WIDTH - bw) // 2 + bw, (HEIGHT - bh) // 2 + bh, 0, 0, bw, bh)
    start = time.perf_counter()
    for _ in range(calls):
        lib.GetIndexofY16(pointer, *rects, WIDTH, HEIGHT)
    return (time.perf_counter() - start) / calls


def main():
    frames = int(sys.argv[1]) if len(sys.argv) > 1 else 500
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    Gst.init(None)
    cases = {(source, element): pipeline.format(frames) + (" ! y16index" if element else "") + " ! fakesink sync=false"
             for source, pipeline in SOURCES.items() for element in (False, True)}
    best = {case: float("inf") for case in cases}
    for _ in range(rounds):  # interleaved, the least time of each kept
        for case, pipeline in cases.items():
            best[case] = min(best[case], seconds(pipeline))
    call = min(call_seconds(one_frame(), frames) for _ in range(rounds))
    print(f"{WIDTH}x{HEIGHT} GRAY16_LE, {frames} frames, best of {rounds}; frames/s:")
    for source in SOURCES:
        without, with_element = frames / best[(source, False)], frames / best[(source, True)]
        print(f"  {source:12s} without {without:9.0f}  with y16index {with_element:7.0f}  "
              f"with/without {with_element / without:.3f}")
    added = (best[("frozen", True)] - best[("frozen", False)]) / frames
    print(f"  the element adds {added * 1e6:.1f} us a frame; one library call on the frame takes "
          f"{call * 1e6:.1f} us (element/call {added / call:.2f})")


if __name__ == "__main__":
    main()
