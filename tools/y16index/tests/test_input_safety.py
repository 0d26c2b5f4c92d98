"""Inputs that would make the tool take unbounded memory or pass what it must
not: decompression bombs, the cap on a frame's bytes, running out of memory,
and limits files that are empty, huge or not what they seem."""
import json
import struct
import xml.etree.ElementTree as ET
import zlib

import pytest

from cli import run, run_measured, sanitized
from formats import pgm_bytes, png_bytes, raw_bytes, tiff_bytes
from frames import thermal

BOMB_SIDE = 32768  # 2 GiB of samples


def deflated_zeros(size):
    """zlib data of `size` zero bytes, made in a moment rather than by
    compressing them all: after a full flush the compressor gives the same
    bytes for every further block of zeros, and the checksum of zeros is known."""
    block = 1 << 20
    c = zlib.compressobj(9)
    first = c.compress(bytes(block)) + c.flush(zlib.Z_FULL_FLUSH)
    again = c.compress(bytes(block)) + c.flush(zlib.Z_FULL_FLUSH)
    whole = size // block
    data = first + again * (whole - 1) + c.compress(bytes(size - whole * block)) + c.flush()
    return data[:-4] + struct.pack(">I", (size % 65521) << 16 | 1)


def png_bomb(side):
    chunk = lambda kind, data: (struct.pack(">I", len(data)) + kind + data +  # noqa: E731
                                struct.pack(">I", zlib.crc32(kind + data)))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", side, side, 16, 0, 0, 0, 0)) +
            chunk(b"IDAT", deflated_zeros(side * (1 + 2 * side))) + chunk(b"IEND", b""))


def tiff_bomb(side):
    """One deflate-compressed strip of zeros."""
    strip = deflated_zeros(side * side * 2)
    tags = [(256, 4, side), (257, 4, side), (258, 3, 16), (259, 3, 8), (262, 3, 1), (273, 4, 8),
            (277, 3, 1), (278, 4, side), (279, 4, len(strip))]
    ifd = struct.pack("<H", len(tags)) + b"".join(
        struct.pack("<HHI", tag, kind, 1) + struct.pack("<I" if kind == 4 else "<HH", value, *([0] * (kind == 3)))
        for tag, kind, value in tags) + struct.pack("<I", 0)
    return b"II*\0" + struct.pack("<I", 8 + len(strip)) + strip + ifd


@pytest.mark.parametrize("name, make", [("bomb.png", png_bomb), ("bomb.tif", tiff_bomb)])
def test_a_decompression_bomb_is_refused_at_its_header(tmp_path, name, make):
    path = tmp_path / name
    path.write_bytes(make(BOMB_SIDE))
    assert path.stat().st_size < 4 << 20  # within the 2048:1 that deflate can reach
    status, out, err, peak = run_measured(["--json", path], tmp_path)
    assert status == 1 and out == b"", err
    assert err.decode() == "y16index: %s: a 32768x32768 frame is 2147483648 bytes, over the cap of " \
                           "134217728 (--max-frame-bytes)\n" % path
    assert peak < 64, peak


def frame_file(kind, frame):
    return {"raw": raw_bytes([frame]), "pgm": pgm_bytes(frame), "png": png_bytes(frame),
            "tif": tiff_bytes(frame)}[kind]


@pytest.mark.parametrize("kind", ["raw", "pgm", "png", "tif"])
def test_the_cap_takes_a_frame_of_its_size_and_refuses_one_byte_more(tmp_path, kind):
    frame = thermal(40, 30, 3)  # 2400 bytes
    path = tmp_path / ("f." + kind)
    path.write_bytes(frame_file(kind, frame))
    size = ["--width", 40, "--height", 30] if kind == "raw" else []
    taken = run("--json", "--max-frame-bytes", 2400, *size, path)
    assert taken.returncode == 0 and len(taken.stdout.splitlines()) == 1, taken.stderr
    refused = run("--json", "--max-frame-bytes", 2399, *size, path)
    assert refused.returncode == 1 and refused.stdout == b""
    assert b"a 40x30 frame is 2400 bytes, over the cap of 2399" in refused.stderr


@pytest.mark.skipif(sanitized(), reason="a sanitizer's runtime needs more address space than the limit")
def test_out_of_memory_ends_that_input_and_every_other_output_is_finished(tmp_path):
    # An 8192x8192 frame (128 MiB, at the default cap) under an address-space
    # limit that a small frame runs in (96 MiB is enough) but that leaves no
    # room for the big frame's buffer.
    big, small = tmp_path / "big.png", tmp_path / "small.pgm"
    big.write_bytes(png_bomb(8192))
    small.write_bytes(pgm_bytes(thermal(40, 30, 1)))
    junit = tmp_path / "gate.xml"
    status, out, err, _ = run_measured(["--jobs", 1, "--json", "--report", tmp_path / "r.html", "--junit", junit,
                                        big, small], tmp_path, address_space=192 << 20)
    message = err.decode()
    assert status == 1 and "y16index: %s: not enough memory\n" % big in message, message
    assert "terminate" not in message
    assert [row["file"] for row in map(json.loads, out.decode().splitlines())][-1] == str(small)
    cases = ET.parse(junit).getroot().iter("testcase")
    assert [case.get("classname") for case in cases][-1:] == [str(small)]


# A limits file that sets nothing, or not what it seems to, is a bad command
# line: a gate must never pass frames for want of a limit.
@pytest.mark.parametrize("text, problem", [
    (b"", "gate.limits: no limit in the limits file"),
    (b"# station 4\n\n  # nothing yet\n", "gate.limits: no limit in the limits file"),
    (b"max mean=1\nmax stdDev=2\0 junk\n", "gate.limits:2: a NUL byte"),
    (b"max mean=0x10\n", "gate.limits:1: the limit of mean, '0x10', is not a finite number"),
    (b"max mean=10 20\n", "gate.limits:1: the limit of mean, '10 20', is not a finite number"),
    (b"max mean=1\n# why\nmin mean=2\n", "gate.limits:3: min mean=2 is above max mean=1"),
    (b"max mean=1 #" + b"x" * 2000 + b"\n", "gate.limits:1: longer than 1024 bytes"),
], ids=["empty", "comments only", "NUL", "hex", "trailing", "min above max", "long line"])
def test_a_limits_file_that_sets_nothing_or_not_what_it_seems_is_exit_2(tmp_path, text, problem):
    (tmp_path / "gate.limits").write_bytes(text)
    (tmp_path / "f.pgm").write_bytes(pgm_bytes(thermal(40, 30, 1)))
    result = run("--limits", "gate.limits", "f.pgm", cwd=tmp_path)
    assert result.returncode == 2 and problem in result.stderr.decode(), result.stderr
    assert result.stdout == b""


@pytest.mark.parametrize("args, problem", [
    (["--limits", "/dev/zero"], "/dev/zero: not a limits file: larger than 65536 bytes"),
    (["--limits", "/dev/full"], "/dev/full: not a limits file: larger than 65536 bytes"),
    (["--max", "mean=1", "--min", "mean=2"], "option --min: min mean=2 is above max mean=1"),
    (["--min", "mean=2", "--max", "mean=1"], "option --max: min mean=2 is above max mean=1"),
    (["--min", "mean=0x10"], "option --min: the limit of mean, '0x10', is not a finite number"),
])
def test_limits_are_read_with_a_bound_and_a_min_above_its_max_is_exit_2(tmp_path, args, problem):
    (tmp_path / "f.pgm").write_bytes(pgm_bytes(thermal(40, 30, 1)))
    result = run(*args, tmp_path / "f.pgm", timeout=10)
    assert result.returncode == 2 and problem in result.stderr.decode(), result.stderr


def test_a_byte_order_mark_is_taken_and_a_min_equal_to_its_max_is_a_limit(tmp_path):
    frame = thermal(40, 30, 1)
    (tmp_path / "f.pgm").write_bytes(pgm_bytes(frame))
    (tmp_path / "gate.limits").write_bytes(b"\xef\xbb\xbfmax halfDiff=1e9\r\nmin halfDiff=1e9\r\n")
    result = run("--json", "--limits", "gate.limits", "f.pgm", cwd=tmp_path)
    # Both limits are judged: the frame fails the min, by far.
    assert result.returncode == 3, result.stderr
    assert json.loads(result.stdout)["failed"] == ["halfDiff>=1e9"]
