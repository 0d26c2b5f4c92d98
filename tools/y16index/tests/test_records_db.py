"""The results database's record of a run: schema version 2 and the migration
of a version 1 file, the run's status, verdict, station, operator, frame size,
rectangles and inputs, and the README's unit queries run as written there, on
SQLite and on a PostgreSQL 15 server the tests start themselves."""
import json
import os
import re
import socket
import sqlite3
import subprocess

import numpy as np
import pytest

from cli import run
from formats import raw_bytes
from frames import thermal
from library import oracle
from postgres import PG_BIN

W, H = 32, 24
HERE = os.path.dirname(os.path.abspath(__file__))
README = os.path.join(HERE, "..", "README.md")
LIMIT = ("--max", "stdDev=1")

# Version 1's tables as the tool of that version made them, and rows as it wrote them.
# (SQLite keeps each statement's text, which the tool checks: these are the very words.)
SQLITE_V1 = (
    "CREATE TABLE runs ( id INTEGER PRIMARY KEY, started TEXT NOT NULL, finished TEXT, host TEXT NOT NULL,"
    " tool_version TEXT NOT NULL, command_line TEXT NOT NULL, label TEXT, limits TEXT,"
    " status TEXT NOT NULL CHECK (status IN ('complete', 'incomplete')));"
    "CREATE TABLE frames ( run_id INTEGER NOT NULL REFERENCES runs(id), file TEXT NOT NULL, frame INTEGER NOT NULL,"
    " halfDiff INTEGER NOT NULL, mean REAL, stdDev REAL, nonUniformity REAL, contrastToNoise REAL,"
    " verdict TEXT CHECK (verdict IN ('pass', 'fail')), failed TEXT);"
    "CREATE INDEX frames_by_run ON frames(run_id);"
    "PRAGMA user_version=1;")
POSTGRES_V1 = """
CREATE TABLE y16index_schema (version integer NOT NULL);
CREATE TABLE runs ( id bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY, started timestamptz NOT NULL,
 finished timestamptz, host text NOT NULL, tool_version text NOT NULL, command_line text NOT NULL, label text,
 limits text, status text NOT NULL CHECK (status IN ('complete', 'incomplete')));
CREATE TABLE frames ( run_id bigint NOT NULL REFERENCES runs(id), file text NOT NULL, frame bigint NOT NULL,
 "halfDiff" integer NOT NULL, mean double precision, "stdDev" double precision,
 "nonUniformity" double precision, "contrastToNoise" double precision,
 verdict text CHECK (verdict IN ('pass', 'fail')), failed text);
CREATE INDEX frames_by_run ON frames(run_id);
INSERT INTO y16index_schema VALUES (1);
"""
V1_RUNS = [("2026-03-01T08:00:00.000Z", "2026-03-01T08:00:01.000Z", "st-old", "0.9.0", "y16index --db x a.raw",
            "SN-OLD", "stdDev<=1", "complete"),
           ("2026-03-01T09:00:00.000Z", None, "st-old", "0.9.0", "y16index --db x b.raw", None, None, "incomplete")]
V1_FRAMES = [(1, "a.raw", 0, 7, 6001.0, 0.5, None, 1.25, "pass", ""), (1, "a.raw", 1, 8, 6002.0, 2.5, 0.1, -3.0,
             "fail", "stdDev<=1"), (2, "b.raw", 0, -1, 0.0, 0.0, None, None, None, None)]
V1_COLUMNS = "started, finished, host, tool_version, command_line, label, limits, status"


@pytest.fixture
def units(tmp_path):
    """A file of frames that pass `LIMIT` and one of frames that fail it, checked against the library."""
    flat = [np.full((H, W), 4000 + i, np.uint16) for i in range(3)]
    noisy = [thermal(W, H, 20 + i) for i in range(3)]
    assert all(oracle(f)[2] <= 1 for f in flat) and all(oracle(f)[2] > 1 for f in noisy)
    good, bad = tmp_path / "good.raw", tmp_path / "bad.raw"
    good.write_bytes(raw_bytes(flat))
    bad.write_bytes(raw_bytes(noisy))
    return good, bad


def rows_of(db, sql):
    with sqlite3.connect(db) as con:
        return con.execute(sql).fetchall()


def make_sqlite_v1(path):
    with sqlite3.connect(path) as con:
        con.executescript(SQLITE_V1)
        con.execute("PRAGMA journal_mode=WAL")
        con.executemany(f"INSERT INTO runs ({V1_COLUMNS}) VALUES (?, ?, ?, ?, ?, ?, ?, ?)", V1_RUNS)
        con.executemany("INSERT INTO frames VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)", V1_FRAMES)
    con.close()


def test_a_version_1_sqlite_file_is_migrated_with_its_rows_and_takes_new_runs(tmp_path, units):
    good, _ = units
    db = tmp_path / "v1.db"
    make_sqlite_v1(db)
    for label in ("SN-NEW", "SN-NEWER"):  # the second run opens the migrated file as version 2
        result = run(good, "--width", W, "--height", H, *LIMIT, "--label", label, "--db", db)
        assert result.returncode == 0, result.stderr
    assert rows_of(db, "PRAGMA user_version") == [(2,)] and rows_of(db, "PRAGMA integrity_check") == [("ok",)]
    kept = rows_of(db, f"SELECT {V1_COLUMNS}, station, verdict, exit_status, frames_evaluated FROM runs"
                       " WHERE id <= 2 ORDER BY id")
    assert kept == [r + (r[2], None, None, n) for r, n in zip(V1_RUNS, (2, 1))]
    assert rows_of(db, "SELECT * FROM frames WHERE run_id <= 2 ORDER BY run_id, frame") == V1_FRAMES
    uids = [u for (u,) in rows_of(db, "SELECT uid FROM runs")]
    assert len(set(uids)) == 4 and all(re.fullmatch("[0-9a-f]{32}", u) for u in uids)
    assert rows_of(db, "SELECT id, label, status, verdict, frames_evaluated FROM runs WHERE id > 2 ORDER BY id") == \
        [(3, "SN-NEW", "complete", "pass", 3), (4, "SN-NEWER", "complete", "pass", 3)]
    assert rows_of(db, "SELECT count(*) FROM frames WHERE run_id > 2") == [(6,)]


def test_a_run_records_where_who_what_and_how_it_ended(tmp_path, units):
    good, bad = units
    db = tmp_path / "station.db"
    assert run(good, "--width", W, "--height", H, "--db", db).returncode == 0
    result = run(good, bad, "--width", W, "--height", H, *LIMIT, "--a", "1,2,9,10", "--label", "SN-1",
                 "--station", "line2-st4", "--operator", "akim", "--db", db)
    assert result.returncode == 3, result.stderr
    missing = run(good, tmp_path / "nosuch.raw", "--width", W, "--height", H, *LIMIT, "--db", db)
    assert missing.returncode == 1
    runs = rows_of(db, "SELECT station, operator, status, verdict, frames_evaluated, frames_failed, frames_asked,"
                       " width, height, rect_a, rect_b, finished >= started FROM runs ORDER BY id")
    host = socket.gethostname()
    box = f"{W * 3 // 8},{H * 3 // 8},{W * 5 // 8},{H * 5 // 8}"
    b = f"0,0,{W // 4},{H // 4}"
    assert runs == [(host, None, "complete", None, 3, 0, None, W, H, box, b, 1),  # no limits: no verdict
                    ("line2-st4", "akim", "complete", "fail", 6, 3, None, W, H, "1,2,9,10", b, 1),
                    (host, None, "error", "fail", 3, 0, None, W, H, box, b, 1)]  # every frame passed
    assert rows_of(db, "SELECT run_id, position, name, kind, width, height, vendor FROM inputs WHERE run_id = 2") == \
        [(2, 0, str(good), "file", W, H, None), (2, 1, str(bad), "file", W, H, None)]
    # The exit status each run ended with, and the problem that made the last one an error.
    assert rows_of(db, "SELECT exit_status FROM runs ORDER BY id") == [(0,), (3,), (1,)]
    assert rows_of(db, "SELECT run_id, input, message FROM problems") == [
        (3, str(tmp_path / "nosuch.raw"), "No such file or directory")]


def test_a_required_database_that_cannot_be_reached_tests_nothing(tmp_path, units):
    good, _ = units
    for target in (f"postgresql://gate@/qa?host={tmp_path}", str(tmp_path / "nofolder" / "x.db")):
        result = run(good, "--width", W, "--height", H, "--db", target, "--require-db", "--spool", tmp_path / "spool")
        assert result.returncode == 1 and result.stdout == b"", result.stderr
        assert b"results database" in result.stderr and b"nothing tested" in result.stderr
    assert not (tmp_path / "spool").exists()
    assert run(good, "--width", W, "--height", H, "--require-db").returncode == 2  # needs --db


def readme_queries():
    """The README's unit queries, by the first words of their comment."""
    text = open(README).read()
    block = text.split("These queries run as they are written on SQLite and on PostgreSQL:")[1]
    block = block.split("```sql\n")[1].split("```")[0]
    queries = {}
    for statement in filter(str.strip, block.split(";")):
        title = statement.strip().splitlines()[0]
        queries[title.split(":")[0].split("(")[0].strip("- ").strip()] = statement
    return queries


def record_units(units, db, spool):
    """Runs as a line makes them: a unit that passes, one that fails, one with a missing input, one
    retested after failing, one without limits and one that did not end."""
    good, bad = units
    common = ("--width", W, "--height", H, "--db", db, "--spool", spool)
    for label, files, limits in [("SN-A", [good], LIMIT), ("SN-B", [bad], LIMIT),
                                 ("SN-C", [good, good.with_name("nosuch.raw")], LIMIT),
                                 ("SN-D", [bad], LIMIT), ("SN-D", [good], LIMIT), ("SN-E", [good], ())]:
        run(*files, *common, *limits, "--label", label)


EXPECTED_UNITS = [("SN-A", 1, "pass", "pass"), ("SN-B", 1, "fail", "fail"), ("SN-C", 1, "fail", "fail"),
                  ("SN-D", 2, "fail", "pass")]
EXPECTED_YIELD = (4, 25.0, 50.0)


def test_the_readme_unit_queries_on_sqlite(tmp_path, units):
    db = tmp_path / "line.db"
    record_units(units, db, tmp_path / "spool")
    with sqlite3.connect(db) as con:  # a run that never ended, as a killed process leaves it
        con.execute("INSERT INTO runs (uid, started, host, station, tool_version, command_line, label, status)"
                    " VALUES ('0' || hex(randomblob(15)) || '0', '2000-01-01', 'h', 'h', 'v', 'c', 'SN-B',"
                    " 'incomplete')")
    queries = readme_queries()
    assert rows_of(db, queries["Each unit"]) == EXPECTED_UNITS
    assert rows_of(db, queries["First-pass yield"]) == [EXPECTED_YIELD]
    traced = rows_of(db, queries["Which station, operator and camera tested a unit, run by run."].replace(
        "SN-0042", "SN-D"))
    assert [(t[1], t[3], t[4], t[6]) for t in traced] == [(socket.gethostname(), "complete", "fail", "file"),
                                                          (socket.gethostname(), "complete", "pass", "file")]


def psql_on(socket_folder, database, sql):
    result = subprocess.run([f"{PG_BIN}/psql", "-h", socket_folder, "-U", "gate", "-d", database, "-AtX", "-F", "|",
                             "-v", "ON_ERROR_STOP=1", "-c", sql], capture_output=True, timeout=60)
    assert result.returncode == 0, result.stderr
    return [tuple(line.split("|")) for line in result.stdout.decode().splitlines()]


def test_the_readme_unit_queries_on_postgresql(tmp_path, units, postgres):
    psql_on(postgres, "qa", "CREATE DATABASE line")
    record_units(units, f"postgresql:///line?host={postgres}&user=gate", tmp_path / "spool")
    assert not (tmp_path / "spool").exists()  # nothing had to wait
    queries = readme_queries()
    assert psql_on(postgres, "line", queries["Each unit"]) == [tuple(map(str, u)) for u in EXPECTED_UNITS]
    assert psql_on(postgres, "line", queries["First-pass yield"]) == [tuple(map(str, EXPECTED_YIELD))]
    assert psql_on(postgres, "line", "SELECT status, count(*) FROM runs GROUP BY 1 ORDER BY 1") == \
        [("complete", "5"), ("error", "1")]


def test_a_version_1_postgresql_database_is_migrated_with_its_rows(tmp_path, units, postgres):
    good, _ = units
    psql_on(postgres, "qa", "CREATE DATABASE old")
    psql_on(postgres, "old", POSTGRES_V1)
    for r in V1_RUNS:
        values = ", ".join("NULL" if v is None else f"'{v}'" for v in r)
        psql_on(postgres, "old", f"INSERT INTO runs ({V1_COLUMNS}) VALUES ({values})")
    for f in V1_FRAMES:
        values = ", ".join("NULL" if v is None else f"'{v}'" for v in f)
        psql_on(postgres, "old", f"INSERT INTO frames VALUES ({values})")
    target = f"postgresql:///old?host={postgres}&user=gate"
    for label in ("SN-NEW", "SN-NEWER"):
        result = run(good, "--width", W, "--height", H, *LIMIT, "--label", label, "--db", target,
                     "--spool", tmp_path / "spool")
        assert result.returncode == 0, result.stderr
    assert psql_on(postgres, "old", "SELECT version FROM y16index_schema") == [("2",)]
    assert psql_on(postgres, "old", "SELECT id, host, station, label, status, verdict, frames_evaluated,"
                                    " length(uid) FROM runs ORDER BY id") == [
        ("1", "st-old", "st-old", "SN-OLD", "complete", "", "2", "32"),
        ("2", "st-old", "st-old", "", "incomplete", "", "1", "32"),
        ("3", socket.gethostname(), socket.gethostname(), "SN-NEW", "complete", "pass", "3", "32"),
        ("4", socket.gethostname(), socket.gethostname(), "SN-NEWER", "complete", "pass", "3", "32")]
    assert psql_on(postgres, "old", "SELECT count(*) FROM frames") == [("9",)]


def test_the_trend_counts_units_and_yields_as_the_readme_queries_do(tmp_path, units):
    # Two readers of one record: the trend command and the queries the README
    # gives must agree on what a unit, its first run and its last run are.
    db = tmp_path / "line.db"
    record_units(units, db, tmp_path / "spool")
    trend = run("trend", "--db", db, "--json")
    assert trend.returncode in (0, 4), trend.stderr
    total = json.loads(trend.stdout)["total"]
    units_tested, first_pass, final = rows_of(db, readme_queries()["First-pass yield"])[0]
    assert (total["units"], 100 * total["firstPassYield"], 100 * total["finalYield"]) == (
        units_tested, first_pass, final)
    assert total["retests"] == 1
