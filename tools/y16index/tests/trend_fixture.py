"""A results database for the trend's tests, in the schema version 2 the tool
writes: 48 runs over three UTC days on two stations, one figure (stdDev)
stepping up by 40 at run STEP, retested units, runs without limits or label,
an error run without frames and an incomplete run that must be left out.
Every frame value is a binary fraction, so the runs' means are exact whatever
order a database sums them in. Run as a program it writes an SQLite file."""
import os
import sqlite3
import subprocess
import sys

FIGURES = ["halfDiff", "mean", "stdDev", "nonUniformity", "contrastToNoise"]
DAYS = ["2026-03-01", "2026-03-02", "2026-03-03"]
RUNS = 48
STEP = 36  # stdDev's run means step up from this run on (day 3)
STEP_SIZE = 40.0
# Balanced and alternating: on their own they break no rule.
WOBBLE = [2, -1.5, 0.5, -2, 1, -0.5, 1.5, -1]
OFFSETS = [-1.5, -0.5, 0.5, 1.5]  # of a run's four frames about its mean
RETESTS = {6: 5, 16: 15, 21: 20, 41: 40, 42: 40}  # run: the run whose unit it tests again
ERRORS = {3, 5, 20, 40}  # ended with an error: verdict fail; all but 3 retested
NO_LIMITS = {9, 30}  # no limits: no verdict
NO_LABEL = {12}
NO_FRAMES = {25}  # an error run that evaluated nothing
INCOMPLETE = 47  # still running (or killed): left out of everything
SPECIAL_LABELS = {3: 'SN-<b>3</b>&"', 10: "LOT_1%"}

def empty_database(target, tmp_folder):
    """The tool's own tables at `target` (an SQLite path or a PostgreSQL
    connection string), made by a run of the tool and emptied again, so that
    the fixture is always the schema the tool writes."""
    frame = os.path.join(tmp_folder, "trend-fixture-frame.raw")
    with open(frame, "wb") as out:
        out.write(bytes(4 * 2 * 2))
    subprocess.run([os.environ["Y16INDEX"], "--width", "4", "--height", "2", "--db", target, frame],
                   check=True, capture_output=True, timeout=60)
    return ["DELETE FROM frames", "DELETE FROM problems", "DELETE FROM inputs", "DELETE FROM runs"]


def limits_of(r):
    if r in NO_LIMITS:
        return None
    # The first runs used a looser stdDev limit: capability is judged against the latest.
    return ("stdDev<=1000" if r < 5 else "stdDev<=990") + ";contrastToNoise>=1.5"


def parse_limits(text):
    out = []
    for piece in (text or "").split(";"):
        op = "<=" if "<=" in piece else ">="
        figure, value = piece.split(op)
        out.append((figure, op, float(value)))
    return out


def frame_values(r, k):
    w = lambda phase: WOBBLE[(r + phase) % 8]
    std = 950 + w(0) + (STEP_SIZE if r >= STEP else 0)
    if r == INCOMPLETE:
        std = 5000  # far off: it would show if it were read
    values = {
        "halfDiff": 150 + int(2 * w(3)) + [-1, 0, 0, 1][k],
        "mean": 8000 + w(5) + OFFSETS[k] / 2,
        "stdDev": std + OFFSETS[k],
        "nonUniformity": (420 + w(2) + OFFSETS[k] / 4) / 8192,
        "contrastToNoise": 1.75 + w(6) / 16 + OFFSETS[k] / 32,
    }
    if r == 7 and k == 0:
        values["contrastToNoise"] = None  # NaN, stored as NULL
    return values


def make_runs():
    """The runs in id order, each with its frames (a list of dicts of the figures)."""
    runs = []
    for r in range(RUNS):
        label = SPECIAL_LABELS.get(r, "SN-%04d" % RETESTS.get(r, r))
        if r in NO_LABEL:
            label = None
        day = DAYS[r * len(DAYS) // RUNS]
        minute = r % (RUNS // len(DAYS))
        started = f"{day}T08:{minute:02d}:00.000Z"
        frames = [] if r in NO_FRAMES else [frame_values(r, k) for k in range(4)]
        limits = limits_of(r)
        failed_frames = 0
        for f in frames:
            failed = []
            for figure, op, value in parse_limits(limits) if limits else []:
                v = f[figure]
                ok = v is not None and (v <= value if op == "<=" else v >= value)
                if not ok:
                    failed.append(f"{figure}{op}{value:g}")
            f["verdict"] = None if limits is None else ("fail" if failed else "pass")
            f["failed"] = None if limits is None else ";".join(failed)
            failed_frames += bool(failed)
        status = "incomplete" if r == INCOMPLETE else "error" if r in ERRORS | NO_FRAMES else "complete"
        verdict = None
        if limits is not None and status != "incomplete":
            verdict = "pass" if status == "complete" and failed_frames == 0 else "fail"
        runs.append({"id": r + 1, "uid": "%032x" % (r + 1), "started": started, "station": "st-%s" % "AB"[r % 2],
                     "label": label, "limits": limits, "status": status, "verdict": verdict, "frames": frames,
                     "failed": failed_frames})
    # A run filed late (a higher id) that started first on day 1: order is by start, not by id.
    late = dict(runs[0], id=RUNS + 1, uid="%032x" % (RUNS + 1), started="2026-03-01T07:59:00.000Z",
                label="SN-late", frames=[frame_values(1, k) | {"verdict": "pass", "failed": ""} for k in range(4)],
                verdict="pass", failed=0, status="complete")
    runs.append(late)
    return runs


def _run_row(run):
    return (run["id"], run["uid"], run["started"], run["started"], "host1", run["station"], "y16index 1.0",
            "y16index ...", run["label"], run["limits"], run["status"], run["verdict"], len(run["frames"]),
            run["failed"])


def write_sqlite(path, runs):
    db = sqlite3.connect(path)
    for statement in empty_database(path, os.path.dirname(os.path.abspath(path))):
        db.execute(statement)
    for run in runs:
        db.execute("INSERT INTO runs (id, uid, started, finished, host, station, tool_version, command_line, label,"
                   " limits, status, verdict, frames_evaluated, frames_failed) VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?)",
                   _run_row(run))
        for k, f in enumerate(run["frames"]):
            db.execute("INSERT INTO frames VALUES (?,?,?,?,?,?,?,?,?,?)",
                       (run["id"], "unit.raw", k, *[f[name] for name in FIGURES], f["verdict"], f["failed"]))
    db.commit()
    db.close()


def postgres_sql(target, runs, tmp_folder):
    """The same database as SQL for psql, in the tables the tool makes at `target`."""
    def lit(v):
        if v is None:
            return "NULL"
        if isinstance(v, (int, float)):
            return repr(v)
        return "'" + str(v).replace("'", "''") + "'"
    lines = [statement + ";" for statement in empty_database(target, tmp_folder)]
    for run in runs:
        lines.append("INSERT INTO runs (id, uid, started, finished, host, station, tool_version, command_line,"
                     " label, limits, status, verdict, frames_evaluated, frames_failed) OVERRIDING SYSTEM VALUE"
                     " VALUES (" + ",".join(lit(v) for v in _run_row(run)) + ");")
        for k, f in enumerate(run["frames"]):
            values = [run["id"], "unit.raw", k, *[f[name] for name in FIGURES], f["verdict"], f["failed"]]
            lines.append("INSERT INTO frames VALUES (" + ",".join(lit(v) for v in values) + ");")
    return "\n".join(lines)


if __name__ == "__main__":
    write_sqlite(sys.argv[1], make_runs())
