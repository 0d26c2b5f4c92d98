"""Hostile names and planted files: what a station's file names, labels,
limits files and results databases can do to the readers of the outputs.

CSV cells that would run as formulas, control bytes that would reach the
terminal, names that two stores would write the same, a planted SQLite file
that would rewrite verdicts, and the command line's refusals."""
import csv
import io
import os
import pathlib
import re
import shutil
import sqlite3
import subprocess
import tempfile
import xml.etree.ElementTree as ET

import pytest

from cli import TOOL, as_nobody, json_rows, run
from formats import raw_bytes
from frames import thermal
from postgres import psql

W, H = 16, 12


def write_frames(path, count=2):
    path.write_bytes(raw_bytes([thermal(W, H, seed) for seed in range(count)]))
    return path


def unescape(text):
    """The bytes behind the text of a name as PostgreSQL and JUnit hold it: \\\\ and \\xNN undone."""
    return re.sub(rb"\\(\\|x([0-9A-F]{2}))",
                  lambda m: b"\\" if m.group(2) is None else bytes([int(m.group(2), 16)]),
                  text.encode())


@pytest.mark.parametrize("cell", ["=HYPERLINK(\"http://x\",\"y\")", "=cmd|' /C calc'!A0", "+1+1", "-2+3",
                                  "@SUM(A1)", "\tx", "\rx"])
def test_csv_text_cells_that_begin_like_a_formula_are_quoted_and_numbers_are_not(tmp_path, cell):
    name = cell.replace("/", "_") + ".raw"
    write_frames(tmp_path / name)
    args = ["--width", W, "--height", H, "--label", cell, "--max", "stdDev=1e9"]
    result = run(*args, "--csv", "--", name, cwd=tmp_path)
    assert result.returncode == 0, result.stderr
    rows = list(csv.DictReader(io.StringIO(result.stdout.decode(), newline="")))
    assert [(r["file"], r["label"], r["failed"]) for r in rows] == [("'" + name, "'" + cell, "")] * 2
    # The figures stay plain numbers, equal to the JSON's.
    expected = json_rows(run(*args, "--json", "--", name, cwd=tmp_path).stdout)
    assert len(expected) == 2
    for row, want in zip(rows, expected):
        for figure in ("halfDiff", "mean", "stdDev"):
            assert row[figure][0] not in "'=" and float(row[figure]) == float(want[figure])


def test_csv_has_its_header_even_when_no_frame_is_read(tmp_path):
    empty = tmp_path / "empty.raw"
    empty.write_bytes(b"")
    result = run(empty, "--width", W, "--height", H, "--csv", "--max", "mean=1")
    assert result.stdout.decode().splitlines() == ["file,frame,halfDiff,mean,stdDev,nonUniformity,"
                                                   "contrastToNoise,verdict,failed"]


# Each name holds a control byte or a byte that is not UTF-8; the terminal
# must see only its escaped text.
HOSTILE = [
    (b"red\x1b[31m.raw", "red\\x1B[31m.raw"),
    (b"two\nlines.raw", "two\\x0Alines.raw"),
    (b"bell\x07\x7f.raw", "bell\\x07\\x7F.raw"),
    (b"csi\xc2\x9b2J.raw", "csi\\xC2\\x9B2J.raw"),
    (b"latin\xe9.raw", "latin\\xE9.raw"),
]


@pytest.mark.parametrize("name, shown", HOSTILE)
def test_names_reach_the_terminal_escaped_in_the_table_and_on_stderr(tmp_path, name, shown):
    folder = os.fsencode(tmp_path)
    good = os.path.join(folder, name)
    write_frames(pathlib.Path(os.fsdecode(good)), 1)
    missing = os.path.join(folder, b"gone-" + name)
    result = run(good, missing, "--width", W, "--height", H, "--max", "mean=1e9")
    out, err = result.stdout, result.stderr
    raw = [bytes([c]) for c in name if c < 0x20 or c == 0x7f or c >= 0x80]
    assert not any(c in (out + err).replace(b"\n", b"") for c in raw if c != b"\n")
    lines = out.decode().splitlines()
    assert len(lines) == 2 and lines[1].startswith(os.fsdecode(folder) + "/" + shown + " ")
    problems = err.decode().splitlines()
    assert problems[0] == f"y16index: {os.fsdecode(folder)}/{shown}: 1 frame, 1 passed, 0 failed"
    assert problems[1].startswith(f"y16index: {os.fsdecode(folder)}/gone-{shown}: ")
    assert problems[2] == f"y16index: {os.fsdecode(folder)}/gone-{shown}: 0 frames, 0 passed, 0 failed"
    assert len(problems) == 3


def test_a_limits_line_is_echoed_escaped(tmp_path):
    limits = tmp_path / "limits.txt"
    limits.write_bytes(b"max stdDev=5\nmax mean\x1b[2J=1\n")
    result = run(write_frames(tmp_path / "a.raw"), "--width", W, "--height", H, "--limits", limits)
    assert result.returncode == 2
    assert b"\x1b" not in result.stderr and b"\\x1B[2J" in result.stderr


# A name with the text \xFF and one with the byte 0xFF, and a backslash before
# a byte: each stored text reads back to its own name.
TWINS = [b"lit\\xFF.raw", b"lit\xff.raw", b"back\\\xff.raw"]


def test_junit_keeps_apart_a_literal_escape_and_the_byte_it_names(tmp_path):
    paths = [os.path.join(os.fsencode(tmp_path), n) for n in TWINS]
    for p in paths:
        write_frames(pathlib.Path(os.fsdecode(p)), 1)
    report = tmp_path / "gate.xml"
    result = run(*paths, "--width", W, "--height", H, "--max", "mean=1e9", "--junit", report)
    assert result.returncode == 0, result.stderr
    names = [s.get("name") for s in ET.parse(report).getroot().findall("testsuite")]
    assert [unescape(n) for n in names] == paths


def test_postgresql_keeps_apart_a_literal_escape_and_the_byte_it_names(tmp_path, postgres):
    paths = [os.path.join(os.fsencode(tmp_path), n) for n in TWINS]
    for p in paths:
        write_frames(pathlib.Path(os.fsdecode(p)), 1)
    result = run(*paths, "--width", W, "--height", H, "--db", f"postgresql://gate@/qa?host={postgres}",
                 "--label", "twins")
    assert result.returncode == 0, result.stderr
    stored = psql(postgres, "SELECT file FROM frames JOIN runs ON runs.id = run_id"
                            " WHERE label = 'twins' ORDER BY frames.ctid")
    assert [unescape(row[0]) for row in stored] == paths


# Ways to plant a file that the tool would otherwise take for its own, each
# applied to a results database the tool made.
PLANTED = [
    ("CREATE TRIGGER always_pass AFTER INSERT ON frames BEGIN"
     " UPDATE frames SET verdict = 'pass', failed = '' WHERE rowid = new.rowid; END", "trigger always_pass on frames"),
    ("CREATE VIEW passes AS SELECT * FROM frames", "view passes"),
    ("CREATE INDEX by_file ON frames(file)", "index by_file on frames"),
    ("ALTER TABLE frames ADD COLUMN note TEXT DEFAULT 'ok'", "column frames.note"),
    ("DROP INDEX frames_by_run", "index frames_by_run on frames is missing"),
]


@pytest.mark.parametrize("sql, named", PLANTED)
def test_a_planted_sqlite_file_is_refused_and_nothing_is_written_to_it(tmp_path, sql, named):
    frames = write_frames(tmp_path / "a.raw", 4)
    db = tmp_path / "results.db"
    assert run(frames, "--width", W, "--height", H, "--db", db).returncode == 0
    with sqlite3.connect(db) as c:
        c.executescript(sql)
    result = run(frames, "--width", W, "--height", H, "--db", db, "--max", "mean=1")
    message = result.stderr.decode()
    assert result.returncode == 1 and "not a y16index results database" in message and named in message, message
    assert len(result.stdout.splitlines()) == 5  # the figures still out
    with sqlite3.connect(db) as c:
        assert c.execute("SELECT count(*) FROM runs").fetchone() == (1,)
        assert c.execute("SELECT count(*) FROM frames WHERE verdict IS NOT NULL").fetchone() == (0,)


@pytest.mark.parametrize("target", [":memory:", "file:x?mode=memory", "file:results.db"])
def test_an_sqlite_database_that_keeps_nothing_is_refused(tmp_path, target):
    write_frames(tmp_path / "a.raw")
    result = run("a.raw", "--width", W, "--height", H, "--db", target, cwd=tmp_path)
    assert result.returncode == 1
    assert f"must be a file name, not '{target}'" in result.stderr.decode()
    assert os.listdir(tmp_path) == ["a.raw"]


def test_an_sqlite_file_in_a_folder_one_cannot_write_says_permission_denied():
    folder = tempfile.mkdtemp()
    try:
        os.chmod(folder, 0o755)
        # The tool and the library copied where an ordinary user can reach them.
        lib = os.path.dirname(os.environ["Y16INDEX_LIB"])
        for f in [TOOL] + [os.path.join(lib, n) for n in os.listdir(lib) if n.startswith("libGetIndexofY16.so")]:
            shutil.copy(f, folder)
        frames = write_frames(pathlib.Path(folder) / "a.raw")
        locked = os.path.join(folder, "locked")
        os.mkdir(locked, 0o555)
        result = subprocess.run([os.path.join(folder, os.path.basename(TOOL)), str(frames), "--width", str(W),
                                 "--height", str(H), "--db", os.path.join(locked, "r.db")],
                                capture_output=True, timeout=60, env={**os.environ, "LD_LIBRARY_PATH": folder},
                                **as_nobody())
        assert result.returncode == 1 and b"(Permission denied)" in result.stderr, result.stderr
    finally:
        shutil.rmtree(folder)


def test_timeout_is_refused_with_files_only(tmp_path):
    result = run(write_frames(tmp_path / "a.raw"), "--width", W, "--height", H, "--timeout", "2")
    assert result.returncode == 2 and b"--timeout needs --gst or --camera" in result.stderr
