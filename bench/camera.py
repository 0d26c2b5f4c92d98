"""Whether the tool's camera path keeps up with a camera: Aravis's fake GigE
Vision camera on loopback, set to its highest frame rate, read by the tool
(--camera, every frame evaluated) and by a bare Aravis reader that only takes
the buffers and gives them back, the runs interleaved. Prints frames per
second and the frames each lost.

  Y16INDEX=build/tools/y16index/y16index /usr/bin/python3 bench/camera.py [FRAMES [ROUNDS]]
"""
import os
import re
import subprocess
import sys
import time

import gi

gi.require_version("Aravis", "0.8")
from gi.repository import Aravis  # noqa: E402

ADDRESS = "127.0.0.1"


def bare_reader(frames):
    """Frames per second and frames lost of Aravis alone, Mono16, 16 buffers like the tool."""
    camera = Aravis.Camera.new(ADDRESS)
    camera.set_pixel_format(Aravis.PIXEL_FORMAT_MONO_16)
    stream = camera.create_stream(None, None)
    payload = camera.get_payload()
    for _ in range(16):
        stream.push_buffer(Aravis.Buffer.new_allocate(payload))
    camera.start_acquisition()
    whole = 0
    start = time.perf_counter()
    while whole < frames:
        buffer = stream.timeout_pop_buffer(5000000)
        if buffer is None:
            sys.exit("camera: the fake camera stopped sending")
        whole += buffer.get_status() == Aravis.BufferStatus.SUCCESS
        stream.push_buffer(buffer)
    elapsed = time.perf_counter() - start
    camera.stop_acquisition()
    underruns = stream.get_info_uint64_by_name("n_underruns")
    return frames / elapsed, underruns + stream.get_info_uint64_by_name("n_missing_frames")


def tool(frames):
    start = time.perf_counter()
    result = subprocess.run([os.environ["Y16INDEX"], "--csv", "--camera", ADDRESS, "--frames", str(frames)],
                            capture_output=True, timeout=600)
    elapsed = time.perf_counter() - start  # includes opening the camera: a little against the tool
    found = re.search(rb"(\d+) frames evaluated, (\d+) damaged, (\d+) lost", result.stderr)
    if result.returncode != 0 or not found or int(found.group(1)) != frames:
        sys.exit(f"camera: the tool failed: {result.stderr.decode()}")
    return frames / elapsed, int(found.group(3))


def main():
    frames = int(sys.argv[1]) if len(sys.argv) > 1 else 500
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    Aravis.enable_interface("Fake")
    fake = subprocess.Popen(["arv-fake-gv-camera-0.8", "-i", ADDRESS],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        camera = None
        deadline = time.monotonic() + 10
        while camera is None:
            try:
                camera = Aravis.Camera.new(ADDRESS)
            except gi.repository.GLib.Error:
                if time.monotonic() > deadline:
                    sys.exit("camera: the fake camera did not start")
                time.sleep(0.1)
        rate = camera.get_frame_rate_bounds()[1]
        camera.set_frame_rate(rate)
        del camera
        best = {"bare Aravis": (0, 0), "y16index": (0, 0)}
        lost = {name: 0 for name in best}
        for _ in range(rounds):
            for name, read in (("bare Aravis", bare_reader), ("y16index", tool)):
                fps, n = read(frames)
                best[name] = max(best[name], (fps, n))
                lost[name] += n
    finally:
        fake.terminate()
        fake.wait(timeout=10)
    print(f"fake GigE Vision camera, 512x512 Mono16 asked for {rate:.0f} frames/s; {frames} frames, best of {rounds}")
    for name, (fps, _) in best.items():
        print(f"  {name:12s} {fps:7.0f} frames/s, {lost[name]} frames lost in {rounds} runs")
    print(f"  y16index/bare: {best['y16index'][0] / best['bare Aravis'][0]:.3f}")


if __name__ == "__main__":
    main()
