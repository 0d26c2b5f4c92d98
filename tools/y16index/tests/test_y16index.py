"""Tests of the y16index command-line tool, run with Debian's python3-pytest.

Y16INDEX names the tool, Y16INDEX_LIB the shared library: the figures the
tool prints are checked bit for bit against the library called directly on
the same samples, so a reader that gets the byte order, orientation or size
wrong cannot pass. Test files are written by the tests' own struct packing
(tests/support/formats.py) and by ImageMagick, not only by the tool's idea of
each format."""
import csv
import io
import json
import math
import os
import random
import shutil
import subprocess

import numpy as np
import pytest

from bits import bits
from cli import json_rows, records, run
from formats import pgm_bytes, png_bytes, raw_bytes, tiff_bytes
from frames import thermal
from library import FIELDS, oracle


def magick(tmp_path, source, name, *options):
    out = tmp_path / name
    subprocess.run(["convert", str(source), *options, str(out)], check=True, capture_output=True)
    return out


# Every reader against the library -----------------------------------------

def test_every_format_and_writer_gives_the_library_figures(tmp_path):
    frame = thermal(67, 45, 1)  # odd sizes catch row-length mistakes
    pgm = tmp_path / "own.pgm"
    pgm.write_bytes(pgm_bytes(frame))
    files = {"own.raw": raw_bytes([frame]), "own.png": png_bytes(frame), "own_le.tif": tiff_bytes(frame, "<"),
             "own_be.tiff": tiff_bytes(frame, ">")}
    for name, data in files.items():
        (tmp_path / name).write_bytes(data)
    paths = [pgm] + [tmp_path / n for n in files]
    paths += [magick(tmp_path, pgm, "im.png"), magick(tmp_path, pgm, "im.tif"),
              magick(tmp_path, pgm, "im_lzw.tif", "-compress", "lzw"),
              magick(tmp_path, pgm, "im_interlaced.png", "-interlace", "PNG")]
    result = run("--json", "--width", 67, "--height", 45, *paths)
    assert result.returncode == 0, result.stderr
    assert [(r["file"], r["frame"]) for r in json_rows(result.stdout)] == [(str(p), 0) for p in paths]
    assert records(result.stdout) == [bits(oracle(frame))] * len(paths)


def test_sequences_in_raw_pgm_tiff_and_stdin_give_every_frame_in_order(tmp_path):
    frames = [thermal(40, 30, seed) for seed in range(5)]
    (tmp_path / "seq.raw").write_bytes(raw_bytes(frames))
    (tmp_path / "seq.pgm").write_bytes(b"".join(pgm_bytes(f) for f in frames))
    pages = []
    for i, f in enumerate(frames):
        pages.append(tmp_path / ("p%d.pgm" % i))
        pages[-1].write_bytes(pgm_bytes(f))
    subprocess.run(["convert", *map(str, pages), str(tmp_path / "seq.tif")], check=True)
    expected = [bits(oracle(f)) for f in frames]
    for args, stdin in [(["seq.raw"], None), (["seq.pgm"], None), (["seq.tif"], None), (["-"], raw_bytes(frames))]:
        result = run("--json", "--width", 40, "--height", 30, "--jobs", 3, *args, input=stdin, cwd=tmp_path)
        assert result.returncode == 0, result.stderr
        assert [r["frame"] for r in json_rows(result.stdout)] == list(range(5)), args
        assert records(result.stdout) == expected, args


def test_threads_keep_input_order(tmp_path):
    frames = [thermal(64, 48, seed) for seed in range(60)]
    (tmp_path / "seq.raw").write_bytes(raw_bytes(frames))
    one = run("--csv", "--jobs", 1, "--width", 64, "--height", 48, tmp_path / "seq.raw")
    many = run("--csv", "--jobs", 7, "--width", 64, "--height", 48, tmp_path / "seq.raw")
    assert one.returncode == 0 and one.stdout == many.stdout
    means = [float(r["mean"]) for r in csv.DictReader(io.StringIO(one.stdout.decode()))]
    assert means == [oracle(f)[1] for f in frames]


def test_rectangles_reach_the_library_and_non_finite_figures_show_in_each_output(tmp_path):
    flat = np.full((40, 30), 5000, dtype=np.uint16)  # 1,200 samples: nonUniformity NaN
    flat[0:10, 0:10] = 5200
    (tmp_path / "flat.raw").write_bytes(raw_bytes([flat]))
    a, b = (0, 0, 10, 10), (15, 20, 30, 40)  # A warm, B uniform: contrastToNoise +inf
    args = ["--a", "0,0,10,10", "--b=15,20,30,40", "--width", 30, "--height", 40, tmp_path / "flat.raw"]
    expected = oracle(flat, a, b)
    assert math.isnan(expected[3]) and expected[4] == math.inf
    as_json = json.loads(run("--json", *args).stdout)
    assert as_json["nonUniformity"] is None and as_json["contrastToNoise"] is None
    assert [as_json[n] for n in FIELDS[:3]] == expected[:3]
    as_csv = run("--csv", *args).stdout.decode().splitlines()
    assert as_csv[0] == "file,frame,halfDiff,mean,stdDev,nonUniformity,contrastToNoise"
    assert as_csv[1].split(",")[-2:] == ["nan", "inf"]
    table = run(*args).stdout.decode().splitlines()
    assert table[0].split() == ["file", "frame"] + FIELDS and table[1].split()[-2:] == ["nan", "inf"]


def test_names_are_quoted_in_json_and_csv(tmp_path):
    path = tmp_path / 'odd, "name".raw'
    path.write_bytes(raw_bytes([thermal(8, 8, 3)]))
    assert json.loads(run("--json", "--width", 8, "--height", 8, path).stdout)["file"] == str(path)
    row = next(csv.DictReader(io.StringIO(run("--csv", "--width", 8, "--height", 8, path).stdout.decode())))
    assert row["file"] == str(path)


# Bad input ----------------------------------------------------------------

@pytest.fixture
def bad_files(tmp_path):
    frame = thermal(20, 10, 4)
    pgm = tmp_path / "good.pgm"
    pgm.write_bytes(pgm_bytes(frame))
    png, tif = png_bytes(frame), tiff_bytes(frame)
    rgb = magick(tmp_path, pgm, "rgb.tif", "-type", "TrueColor")
    files = {
        "short.raw": raw_bytes([frame])[:-2],
        "empty.raw": b"",
        "p2.pgm": pgm_bytes(frame, magic=b"P2"),
        "8bit.pgm": pgm_bytes(frame, maxval=255),
        "header.pgm": b"P5\n20 x\n65535\n",
        "cut.pgm": pgm_bytes(frame)[:-7],
        "8bit.png": png_bytes(frame, depth=8),
        "rgb.png": png_bytes(frame, colour=2),
        "cut.png": png[: len(png) // 2],
        "crc.png": png[:60] + bytes([png[60] ^ 0xFF]) + png[61:],
        "text.png": b"not an image at all",
        "8bit.tif": tiff_bytes(frame, bits=8),
        "cut.tif": tif[:100],
        "text.tif": b"not an image at all",
        "rgb.tif": rgb.read_bytes(),
    }
    for name, data in files.items():
        (tmp_path / name).write_bytes(data)
    return tmp_path


@pytest.mark.parametrize("name, problem", [
    ("missing.raw", "No such file"),
    ("dir.raw", "read error"),
    ("short.raw", "a partial last frame of 398 bytes after 0 whole frames (a 20x10 frame is 400 bytes)"),
    ("empty.raw", "empty file"),
    ("p2.pgm", "not a binary 16-bit PGM"),
    ("8bit.pgm", "not a 16-bit PGM"),
    ("header.pgm", "corrupt PGM header"),
    ("cut.pgm", "truncated PGM"),
    ("8bit.png", "not a 16-bit grayscale PNG"),
    ("rgb.png", "not a 16-bit grayscale PNG"),
    ("cut.png", "corrupt PNG"),
    ("crc.png", "corrupt PNG"),
    ("text.png", "not a PNG file"),
    ("8bit.tif", "not a 16-bit grayscale TIFF"),
    ("rgb.tif", "not a 16-bit grayscale TIFF"),
    ("cut.tif", "TIFF"),
    ("text.tif", "not a readable TIFF"),
])
def test_a_bad_file_is_named_and_the_others_still_evaluated(bad_files, name, problem):
    (bad_files / "dir.raw").mkdir(exist_ok=True)
    bad, good = bad_files / name, bad_files / "good.pgm"
    result = run("--csv", "--width", 20, "--height", 10, good, bad, good)
    lines = result.stderr.decode().splitlines()
    assert result.returncode == 1
    assert len(lines) == 1 and lines[0].startswith("y16index: %s: " % bad) and problem in lines[0], lines
    assert len(result.stdout.decode().splitlines()) == 3  # header and both good files
    fast = run("--csv", "--fail-fast", "--width", 20, "--height", 10, bad, good)
    assert fast.returncode == 1 and fast.stdout.decode().splitlines() == [result.stdout.decode().splitlines()[0]]  # header only


@pytest.mark.parametrize("args, problem", [
    (["--frobnicate"], "unknown option '--frobnicate'"),
    (["-x"], "unknown option '-x'"),
    (["--a", "5,5,5,9"], "rectangle A 5,5,5,9 is empty"),
    (["--b", "1,2,3"], "is not L,T,R,B"),
    (["--width", "0", "--height", "4"], "not a number from 1 to 32768"),
    (["--width", "4"], "--width and --height go together"),
    (["--report-frame", "2"], "--report-frame needs --report"),
    (["--report-frames", "2"], "--report-frames needs --report"),
    (["--report", "r.html", "--report-frames", "0"], "not a number from 1 to 1000"),
    (["--jobs", "many"], "--jobs"),
    ([], "no input files"),
])
def test_a_bad_command_line_is_refused(args, problem):
    result = run(*args, *([] if args == [] else ["x.raw"]))
    lines = result.stderr.decode().splitlines()
    assert result.returncode == 2 and len(lines) == 1 and problem in lines[0], lines


def test_a_rectangle_outside_one_file_fails_that_file_only(tmp_path):
    small, large = tmp_path / "small.pgm", tmp_path / "large.pgm"
    small.write_bytes(pgm_bytes(thermal(10, 10, 5)))
    large.write_bytes(pgm_bytes(thermal(30, 30, 6)))
    result = run("--json", "--a", "12,12,20,20", "--b", "0,0,5,5", small, large)
    assert result.returncode == 1
    assert result.stderr.decode() == "y16index: %s: rectangle A 12,12,20,20 is outside the 10x10 frame\n" % small
    assert [r["file"] for r in json_rows(result.stdout)] == [str(large)]


def test_damaged_files_of_every_format_never_crash(tmp_path):
    frame = thermal(33, 21, 7)
    pgm = tmp_path / "base.pgm"
    pgm.write_bytes(pgm_bytes(frame))
    bases = {"pgm": pgm_bytes(frame), "png": png_bytes(frame), "tif": tiff_bytes(frame),
             "lzw.tif": magick(tmp_path, pgm, "lzw.tif", "-compress", "lzw").read_bytes(),
             "im.png": magick(tmp_path, pgm, "im.png").read_bytes(), "raw": raw_bytes([frame])}
    rng = random.Random(11)
    paths = []
    for kind, data in bases.items():
        for i in range(80):
            damaged = bytearray(data[: rng.randrange(len(data))] if i % 2 == 0 else data)
            for _ in range(0 if i % 2 == 0 else rng.randrange(1, 8)):
                damaged[rng.randrange(len(damaged))] = rng.randrange(256)
            paths.append(tmp_path / ("d%d.%s" % (i, kind)))
            paths[-1].write_bytes(bytes(damaged))
    result = run("--json", "--width", 33, "--height", 21, *paths)
    assert result.returncode in (0, 1), result.returncode  # a signal would be negative
    failed = [line.split(": ")[1] for line in result.stderr.decode().splitlines()]
    evaluated = [r["file"] for r in json_rows(result.stdout)]
    assert sorted(failed + evaluated) == sorted(map(str, paths))  # one line per bad file, no more
    assert any(f.endswith(".raw") for f in failed) and len(evaluated) > 0


# The report ---------------------------------------------------------------

def chromium(tmp_path, page, shot):
    profile = tmp_path / "profile"
    profile.mkdir(exist_ok=True)
    command = [shutil.which("chromium") or "chromium", "--headless", "--disable-gpu", "--disable-quic",
               "--no-first-run", "--disable-background-networking", "--disable-component-update",
               "--disable-sync", "--user-data-dir=%s" % profile, "--enable-logging=stderr", "--v=0",
               "--window-size=1280,1400", "--screenshot=%s" % shot]
    if os.geteuid() == 0:
        command.append("--no-sandbox")
    result = subprocess.run(command + [page.as_uri()], capture_output=True, timeout=120)
    assert shot.exists(), result.stderr.decode()[-2000:]
    return [line for line in result.stderr.decode().splitlines() if "CONSOLE" in line or "Uncaught" in line]


def distinct_colours(shot):
    out = subprocess.run(["convert", str(shot), "-format", "%k", "info:"], capture_output=True, check=True)
    return int(out.stdout)


def test_report_renders_with_cut_levels_and_no_console_errors(tmp_path):
    frames = [thermal(96, 72, seed) for seed in range(3)]
    (tmp_path / "seq.raw").write_bytes(raw_bytes(frames))
    page = tmp_path / "report.html"
    result = run("--width", 96, "--height", 72, "--report", page, "--report-frame", 1, tmp_path / "seq.raw")
    assert result.returncode == 0, result.stderr
    html = page.read_text()
    ordered = np.sort(frames[1], axis=None)
    k = ordered.size // 1000
    assert "<td class=\"n\">%d .. %d</td>" % (ordered[k - 1], ordered[-k]) in html
    assert "frame 1 of the 3 in this run" in html and html.count("class=\"series\"") == 5
    assert "http:" not in html and "https:" not in html and 'src="data:image/png;base64,' in html
    errors = chromium(tmp_path, page, tmp_path / "report.png")
    assert errors == []
    assert distinct_colours(tmp_path / "report.png") > 100


def test_console_error_check_catches_a_broken_page(tmp_path):
    page = tmp_path / "broken.html"
    page.write_text("<!DOCTYPE html><body></body><script>notDefined();</script>")
    assert any("notDefined" in line for line in chromium(tmp_path, page, tmp_path / "broken.png"))
    assert distinct_colours(tmp_path / "broken.png") < 10


def test_report_escapes_names_and_refuses_a_missing_frame(tmp_path):
    path = tmp_path / "<b>&x.pgm"
    path.write_bytes(pgm_bytes(thermal(16, 16, 8)))
    page = tmp_path / "r.html"
    assert run("--report", page, path).returncode == 0
    assert "&lt;b&gt;&amp;x.pgm" in page.read_text() and "<b>&x" not in page.read_text()
    result = run("--report", page, "--report-frame", 1, path)
    assert result.returncode == 1 and "only 1 frames" in result.stderr.decode()
