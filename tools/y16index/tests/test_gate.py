"""Tests of the production gate: limits and verdicts, exit statuses, JUnit XML,
and the results database, in SQLite files and in a throwaway PostgreSQL 15
server that the tests start and stop themselves.

Verdicts are judged here again from the library's own figures, so a tool that
compares the wrong way round, or lets a NaN through, cannot pass."""
import csv
import glob
import io
import math
import os
import pathlib
import resource
import shutil
import signal
import sqlite3
import subprocess
import tempfile
import time
import xml.etree.ElementTree as ET

import numpy as np
import pytest

from bits import bits
from cli import TOOL, as_nobody, json_rows, run
from postgres import psql
from formats import raw_bytes
from frames import thermal
from library import FIELDS, oracle

W, H = 32, 24
def frames_for_limits(count, seed=1):
    """Frames whose stdDev spreads out, and a flat one, whose nonUniformity and contrastToNoise are not finite."""
    frames = [thermal(W, H, seed + i) for i in range(count - 1)]
    for i, frame in enumerate(frames):
        frames[i] = (frame.astype(np.int64) * (1 + i % 4) // 2).clip(0, 65535).astype(np.uint16)
    frames.insert(count // 2, np.full((H, W), 5000, np.uint16))
    return frames


def judge(figures, limits):
    """The names of the limits a frame fails; each limit is (figure, 'max'|'min', value text)."""
    failed = []
    for name, kind, text in limits:
        value = figures[FIELDS.index(name)]
        ok = value <= float(text) if kind == "max" else value >= float(text)
        if not math.isfinite(value) or not ok:
            failed.append(name + ("<=" if kind == "max" else ">=") + text)
    return failed


def limit_args(limits):
    return [a for name, kind, text in limits for a in ("--" + kind, f"{name}={text}")]


def median_stddev(frames):
    return str(float(np.median([oracle(f)[2] for f in frames])))


@pytest.fixture
def sequence(tmp_path):
    frames = frames_for_limits(9)
    path = tmp_path / "unit.raw"
    path.write_bytes(raw_bytes(frames))
    return path, frames


def test_verdicts_in_every_output_summary_and_exit_status(tmp_path, sequence):
    path, frames = sequence
    limits = [("stdDev", "max", median_stddev(frames)), ("contrastToNoise", "min", "-1e9"), ("halfDiff", "max", "30")]
    expected = [judge(oracle(f), limits) for f in frames]
    assert any(expected) and not all(expected)
    size = ["--width", W, "--height", H]

    result = run(path, *size, *limit_args(limits), "--label", "SN 0042", "--json")
    assert result.returncode == 3, result.stderr
    rows = json_rows(result.stdout)
    assert [r["failed"] for r in rows] == expected
    assert [r["verdict"] for r in rows] == ["fail" if e else "pass" for e in expected]
    assert {r["label"] for r in rows} == {"SN 0042"}
    flat = rows[len(frames) // 2]
    assert flat["contrastToNoise"] is None and "contrastToNoise>=-1e9" in flat["failed"]
    failing = sum(1 for e in expected if e)
    assert f"{path}: {len(frames)} frames, {len(frames) - failing} passed, {failing} failed" in result.stderr.decode()

    # The same limits from a file, in CSV and the table.
    limits_file = tmp_path / "station.limits"
    limits_file.write_text("# station 4\n" + "".join(f"{k} {n}={t}  # why\n" for n, k, t in limits) + "\n")
    result = run(path, *size, "--limits", limits_file, "--label", "SN,7", "--csv")
    assert result.returncode == 3
    table = list(csv.DictReader(io.StringIO(result.stdout.decode())))
    assert [r["failed"] for r in table] == [";".join(e) for e in expected]
    assert [r["verdict"] for r in table] == [r["verdict"] for r in rows] and table[0]["label"] == "SN,7"
    text = run(path, *size, "--limits", limits_file).stdout.decode().splitlines()
    assert text[0].split()[-2:] == ["verdict", "failed"] and len(text) == len(frames) + 1
    assert [line.split()[7] for line in text[1:]] == [r["verdict"] for r in rows]

    # Loose limits pass every frame; without limits the output is as before.
    result = run(path, *size, "--max", "halfDiff=65535", "--json")
    assert result.returncode == 0 and {r["verdict"] for r in json_rows(result.stdout)} == {"pass"}
    result = run(path, *size, "--json")
    assert result.returncode == 0 and list(json_rows(result.stdout)[0]) == ["file", "frame", *FIELDS]
    assert b"passed" not in result.stderr


# A bad limit, one case for each way one comes in (the parser's own cases are
# in gate_test.cpp), is exit 2; an input or output that fails is exit 1.
@pytest.mark.parametrize("args, status, problem", [
    (["--max", "stddev=1"], 2, "option --max: unknown figure 'stddev'"),
    (["--min", "mean"], 2, "option --min: 'mean' is not FIGURE=VALUE"),
    (["--limits", "bad.limits"], 2, "bad.limits:2: expected 'max FIGURE=VALUE'"),
    (["--max", "stdDev=0", "unreadable.pgm"], 1, "unreadable.pgm"),  # an unreadable input wins over failed frames
    (["--max", "stdDev=0", "--junit", "no/such/gate.xml"], 1, "cannot write the JUnit file: No such file"),
])
def test_a_bad_limit_is_exit_2_and_a_bad_input_or_output_exit_1(tmp_path, sequence, args, status, problem):
    path, _ = sequence
    (tmp_path / "bad.limits").write_text("max mean=1\nmean<=2\n")
    (tmp_path / "unreadable.pgm").write_bytes(b"P5 nonsense")
    result = run(path, "--width", W, "--height", H, *args, cwd=tmp_path)
    assert result.returncode == status and problem in result.stderr.decode(), result.stderr
    if status == 1:
        assert len(result.stdout.decode().splitlines()) == 10  # the figures still out: the header and 9 frames


def test_junit_parses_and_its_counts_match_the_verdicts(tmp_path, sequence):
    path, frames = sequence
    odd = tmp_path / os.fsdecode(b"caf\xe9 <&>.raw")  # not UTF-8, and markup
    odd.write_bytes(raw_bytes(frames[:3]))
    broken = tmp_path / "short.raw"
    broken.write_bytes(raw_bytes(frames[:2])[:-7])
    limits = [("stdDev", "max", median_stddev(frames)), ("nonUniformity", "max", "1")]
    report = tmp_path / "gate.xml"
    result = run(path, odd, broken, "--width", W, "--height", H, *limit_args(limits), "--label", "SN&1",
                 "--junit", report, "--json")
    assert result.returncode == 1  # the short file
    rows = json_rows(result.stdout)

    root = ET.parse(report).getroot()
    assert root.tag == "testsuites"
    suites = root.findall("testsuite")
    assert [s.get("name") for s in suites] == [str(path), str(tmp_path / "caf\\xE9 <&>.raw"), str(broken)]
    for suite, name in zip(suites, [path, odd, broken]):
        mine = [r for r in rows if os.fsencode(r["file"]) == os.fsencode(name)]
        cases = suite.findall("testcase")
        frame_cases = [c for c in cases if c.get("name").startswith("frame ")]
        assert [c.get("name") for c in frame_cases] == [f"frame {r['frame']}" for r in mine]
        assert int(suite.get("tests")) == len(cases)
        assert int(suite.get("failures")) == sum(1 for r in mine if r["verdict"] == "fail")
        assert int(suite.get("failures")) == sum(1 for c in cases if c.find("failure") is not None)
        assert suite.find("properties/property[@name='label']").get("value") == "SN&1"
        for case, row in zip(frame_cases, mine):
            failures = case.findall("failure")
            assert [f.get("type") for f in failures] == row["failed"]
            for f in failures:
                figure, value, above, kind, limit = f.get("message").split()
                assert figure == f.get("type").split("<=")[0] and (above, kind) == ("above", "max")
                assert bits([float(value)]) == bits([row[figure]])
    errors = [s for s in suites if s.get("errors") != "0"]
    assert errors == [suites[2]] and suites[2].find("testcase/error").get("message")


def rows_of(db, sql, *params):
    with sqlite3.connect(db) as con:
        return con.execute(sql, params).fetchall()


def test_sqlite_keeps_the_run_and_every_frame_exactly(tmp_path, sequence):
    path, frames = sequence
    db = tmp_path / "results.db"
    limits = [("stdDev", "max", median_stddev(frames))]
    for label in ("SN1", "SN2"):
        result = run(path, "--width", W, "--height", H, *limit_args(limits), "--label", label, "--db", db)
        assert result.returncode == 3, result.stderr
    assert rows_of(db, "PRAGMA user_version") == [(2,)] and rows_of(db, "PRAGMA integrity_check") == [("ok",)]
    runs = rows_of(db, "SELECT id, label, status, limits, tool_version, command_line, started <= finished FROM runs")
    assert [r[:4] for r in runs] == [(1, "SN1", "complete", limits[0][0] + "<=" + limits[0][2]),
                                     (2, "SN2", "complete", limits[0][0] + "<=" + limits[0][2])]
    assert runs[0][4] and "--label SN1 --db " in runs[0][5] and runs[0][6] == 1
    stored = rows_of(db, "SELECT frame, halfDiff, mean, stdDev, nonUniformity, contrastToNoise, verdict, failed"
                         " FROM frames WHERE run_id = 2 ORDER BY frame")
    assert [r[0] for r in stored] == list(range(len(frames)))
    for row, frame in zip(stored, frames):
        assert bits(row[1:6]) == bits(oracle(frame))  # NaN as NULL
        failed = judge(oracle(frame), limits)
        assert row[6:] == ("fail" if failed else "pass", ";".join(failed))
    # Without limits: no verdict, and NULL rather than a made-up one.
    run(path, "--width", W, "--height", H, "--db", db)
    assert set(rows_of(db, "SELECT verdict, failed FROM frames WHERE run_id = 3")) == {(None, None)}
    assert rows_of(db, "SELECT label, limits FROM runs WHERE id = 3") == [(None, None)]


def many_frames_file(tmp_path, count):
    path = tmp_path / f"many{count}.raw"
    base = thermal(W, H, 7)
    path.write_bytes(b"".join(((base.astype(np.int64) + i) % 65536).astype("<u2").tobytes() for i in range(count)))
    return path


def test_eight_processes_append_to_one_sqlite_file(tmp_path):
    path = many_frames_file(tmp_path, 700)  # more than two batches each
    db = tmp_path / "shared.db"
    runs = [subprocess.Popen([TOOL, str(path), "--width", str(W), "--height", str(H), "--jobs", "2", "--db", str(db),
                              "--label", f"station {i}"], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
            for i in range(8)]
    for r in runs:
        assert r.wait(timeout=120) == 0, r.stderr.read()
    assert rows_of(db, "PRAGMA integrity_check") == [("ok",)]
    assert sorted(rows_of(db, "SELECT label, status FROM runs")) == [(f"station {i}", "complete") for i in range(8)]
    counts = rows_of(db, "SELECT run_id, count(*), count(DISTINCT frame), min(frame), max(frame) FROM frames"
                         " GROUP BY run_id")
    assert sorted(c[1:] for c in counts) == [(700, 700, 0, 699)] * 8


def test_a_killed_run_keeps_its_committed_batches_and_stays_incomplete(tmp_path):
    db = tmp_path / "killed.db"
    frame = thermal(W, H, 3)
    process = subprocess.Popen([TOOL, "-", "--width", str(W), "--height", str(H), "--db", str(db)],
                               stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        process.stdin.write(raw_bytes([frame] * 600))
        process.stdin.flush()
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline:
            if db.exists() and rows_of(db, "SELECT count(*) FROM sqlite_master WHERE name = 'frames'") == [(1,)] \
                    and rows_of(db, "SELECT count(*) FROM frames")[0][0] >= 512:
                break
            time.sleep(0.05)
    finally:
        process.send_signal(signal.SIGKILL)
        process.wait(timeout=30)
        process.stdin.close()
    assert rows_of(db, "PRAGMA integrity_check") == [("ok",)]
    assert rows_of(db, "SELECT status, finished FROM runs") == [("incomplete", None)]
    frames = [r[0] for r in rows_of(db, "SELECT frame FROM frames ORDER BY frame")]
    assert 512 <= len(frames) <= 600 and frames == list(range(len(frames)))


@pytest.mark.parametrize("kind, problem", [
    ("not a database", "file is not a database"),
    ("read-only", "readonly database"),
    ("full", "disk I/O error"),
])
def test_a_database_that_cannot_be_written_is_exit_1_with_the_figures_still_out(sequence, kind, problem):
    _, frames = sequence
    # A folder of its own that an ordinary user can reach, with the tool and the library copied in.
    folder = tempfile.mkdtemp()
    try:
        os.chmod(folder, 0o755)
        # The library under each of its names, the soname the tool asks for among them.
        for f in [TOOL, *glob.glob(os.path.join(os.path.dirname(os.environ["Y16INDEX_LIB"]), "libGetIndexofY16.so*"))]:
            shutil.copy(f, folder)
        count = 3000 if kind == "full" else len(frames)
        path = os.path.join(folder, "unit.raw")
        with open(path, "wb") as f:
            f.write(raw_bytes(frames) if kind != "full" else many_frames_file(pathlib.Path(folder), count).read_bytes())
        db = os.path.join(folder, "results.db")
        extra = {}
        if kind == "not a database":
            with open(db, "wb") as f:
                f.write(b"station log\n" * 400)
        else:
            assert run(path, "--width", W, "--height", H, "--db", db).returncode == 0
        if kind == "read-only":
            os.chmod(db, 0o444)
            extra = as_nobody()
        elif kind == "full":
            # A file size limit stands in for a full disk: writes past it fail.
            limit = os.path.getsize(db) + 65536

            def full():
                signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
                resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))
            extra = {"preexec_fn": full}
        result = subprocess.run([os.path.join(folder, os.path.basename(TOOL)), path, "--width", str(W),
                                 "--height", str(H), "--db", db, "--json"], capture_output=True, timeout=120,
                                env={**os.environ, "LD_LIBRARY_PATH": folder}, **extra)
        message = result.stderr.decode()
        assert result.returncode == 1 and f"{db}: results database: " in message and problem in message, message
        assert message.count("results database") == 1
        assert len(result.stdout.decode().splitlines()) == count
    finally:
        shutil.rmtree(folder)


def test_eight_stations_append_to_one_postgresql_server_and_no_password_is_kept(tmp_path, postgres):
    frames = frames_for_limits(5)
    path = tmp_path / "unit.raw"
    path.write_bytes(raw_bytes(frames))
    many = many_frames_file(tmp_path, 300)
    uri = f"postgresql://gate:s3cret@/qa?host={postgres}&application_name=y16index-test"
    runs = [subprocess.Popen([TOOL, str(path), str(many), "--width", str(W), "--height", str(H), "--db", uri,
                              "--label", f"SN{i}", "--min", "contrastToNoise=-1e9"],
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, env={**os.environ, "PGPASSWORD": "n0pe"})
            for i in range(8)]
    outputs = [r.communicate(timeout=120) for r in runs]
    for r, (out, err) in zip(runs, outputs):
        assert r.returncode == 3, err  # the flat frame fails
        assert b"s3cret" not in out + err
    assert sorted(psql(postgres, "SELECT label, status FROM runs")) == [[f"SN{i}", "complete"] for i in range(8)]
    lines = psql(postgres, "SELECT command_line FROM runs")
    assert all("s3cret" not in l[0] and f"postgresql://gate@/qa?host={postgres}" in l[0] for l in lines)
    counts = psql(postgres, "SELECT run_id, file, count(*), count(DISTINCT frame) FROM frames GROUP BY 1, 2")
    assert sorted(c[2:] for c in counts) == sorted([["5", "5"], ["300", "300"]] * 8)
    # The figures exactly as the library gives them; NaN as NULL, as in SQLite.
    stored = psql(postgres, "SELECT frame, \"halfDiff\", mean, \"stdDev\", \"nonUniformity\", \"contrastToNoise\","
                            f" verdict, failed FROM frames WHERE file = '{path}' AND run_id = 1 ORDER BY frame")
    for row, frame in zip(stored, frames):
        assert bits([int(row[1])] + [float(v) if v else None for v in row[2:6]]) == bits(oracle(frame))
        assert row[6] == ("fail" if judge(oracle(frame), [("contrastToNoise", "min", "-1e9")]) else "pass")
    # A wrong database name is exit 1 with the server's word, and still no password.
    result = run(path, "--width", W, "--height", H, "--db", uri.replace("/qa?", "/nosuch?"))
    assert result.returncode == 1 and b"nosuch" in result.stderr and b"s3cret" not in result.stderr
    assert len(result.stdout.splitlines()) == len(frames) + 1


# Each form hides its secret where a hand-made reading of it would miss it; {}
# is the server's socket folder. The server trusts local users, so a password
# given is never needed, and a string libpq reads connects.
@pytest.mark.parametrize("connection, secret, connects", [
    ("postgresql://gate:sec?ret1@/qa?host={}", b"ret1", True),
    ("postgresql://gate:sec#ret2@/qa?host={}", b"ret2", True),
    ("postgresql://gate@/qa?host={}&%70assword=secret3", b"secret3", True),
    ("host={} dbname=qa user=gate password=s3cret4", b"s3cret4", True),
    ("postgresql://gate@/qa?host={}&password=secret5%zz", b"secret5", False),
], ids=["question-mark", "hash", "percent-encoded-key", "key-value", "bad-percent-encoding"])
def test_no_part_of_a_connection_string_but_server_database_and_user_is_kept_or_shown(
        tmp_path, postgres, connection, secret, connects):
    path = tmp_path / "unit.raw"
    path.write_bytes(raw_bytes(frames_for_limits(3)))
    label = tmp_path.name  # one run each, and no secret in it
    page, junit = tmp_path / "report.html", tmp_path / "junit.xml"
    result = run(path, "--width", W, "--height", H, "--label", label, "--min", "mean=-1e9", "--report", page,
                 "--junit", junit, "--db", connection.format(postgres))
    assert result.returncode == (0 if connects else 1), result.stderr
    for text in (result.stdout, result.stderr, page.read_bytes(), junit.read_bytes()):
        assert secret not in text
    stored = psql(postgres, f"SELECT command_line, (SELECT count(*) FROM frames WHERE run_id = runs.id) FROM runs"
                            f" WHERE label = '{label}'")
    if connects:
        [[command_line, frames]] = stored
        assert secret.decode() not in command_line and frames == "3"
        assert f"postgresql://gate@/qa?host={postgres}" in command_line
    else:
        assert stored == [] and b"results database: invalid percent-encoded token" in result.stderr


def test_report_shows_the_label_verdicts_and_limits(tmp_path, sequence):
    path, frames = sequence
    flat = len(frames) // 2
    limits = [("stdDev", "max", median_stddev(frames)), ("contrastToNoise", "min", "-1e9")]
    page = tmp_path / "report.html"
    # The database cannot be reached, and its password must not reach the page either.
    result = run(path, "--width", W, "--height", H, *limit_args(limits), "--label", "SN<9>", "--report", page,
                  "--report-frame", flat, "--db", "postgresql://gate:s3cret@/qa?host=/nonexistent")
    assert result.returncode == 1 and b"results database" in result.stderr and b"s3cret" not in result.stderr
    html = page.read_text()
    failing = sum(1 for f in frames if judge(oracle(f), limits))
    assert "label <b>SN&lt;9&gt;</b>" in html and "s3cret" not in html and "postgresql://gate@/qa" in html
    assert f"{len(frames) - failing} passed</span>, <span class=\"fail\">{failing} failed</span> of {len(frames)}" in html
    # The shown frame, flat, fails its contrastToNoise limit and passes the stdDev one.
    assert "&ge; -1e9 failed</span>" in html and f"&le; {limits[0][2]}</span>" in html
    assert html.count("class=\"limit\"") == 2  # a line in each plot that has a limit
    assert ">fail</td>" in html


def test_a_station_without_the_right_to_create_tables_appends_to_them(tmp_path, postgres):
    path = tmp_path / os.fsdecode(b"unit-\xe9.raw")  # not UTF-8, which a text column refuses as it is
    path.write_bytes(raw_bytes(frames_for_limits(3)))
    admin = f"postgresql:///qa?host={postgres}&user=gate"
    assert run(path, "--width", W, "--height", H, "--db", admin).returncode == 0  # the tables, made by the admin
    psql(postgres, "CREATE ROLE station LOGIN; REVOKE CREATE ON SCHEMA public FROM PUBLIC;"
                   " GRANT SELECT, INSERT ON ALL TABLES IN SCHEMA public TO station;"
                   " GRANT UPDATE (finished, status, verdict, exit_status, frames_asked, frames_evaluated,"
                   " frames_failed, frames_damaged, frames_lost, width, height, rect_a, rect_b) ON runs TO station;")
    result = run(path, "--width", W, "--height", H, "--label", "SN-station", "--db",
                  f"postgresql:///qa?host={postgres}&user=station")
    assert result.returncode == 0, result.stderr
    stored = psql(postgres, "SELECT status, (SELECT count(*) FROM frames WHERE run_id = runs.id AND"
                            " strpos(file, '/unit-\\xE9.raw') > 0) FROM runs WHERE label = 'SN-station'")
    assert stored == [["complete", "3"]]
