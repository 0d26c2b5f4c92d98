"""Tests of `y16index trend`: its yields, charts, rules, Cpk and Ppk against
the same figures computed here with plain formulas from the generated runs
(trend_fixture.py: stdDev steps up at run STEP), on SQLite and on a throwaway
PostgreSQL server; its exit statuses and its filters."""
import fnmatch
import json
import math
import re
import sqlite3
import subprocess

import pytest

import trend_fixture as fx
from cli import run
from postgres import PG_BIN


# ---- the oracle: plain formulas over the generated runs ----

def chosen(runs, start=None, end=None, station=None, label=None):
    """The runs the filter chooses, in the order started; the incomplete left out."""
    out = [r for r in runs if r["status"] != "incomplete"
           and (start is None or r["started"][:10] >= start) and (end is None or r["started"][:10] <= end)
           and (station is None or r["station"] == station)
           and (label is None or (r["label"] is not None and fnmatch.fnmatchcase(r["label"], label)))]
    return sorted(out, key=lambda r: (r["started"], r["id"]))


def expected_yields(runs):
    units = {}
    for r in runs:
        if r["verdict"] is not None and r["label"] is not None:
            units.setdefault(r["label"], []).append(r)
    lines = {}
    for unit_runs in units.values():
        first, last = unit_runs[0], unit_runs[-1]
        line = lines.setdefault((first["started"][:10], first["station"]), [0, 0, 0, 0])
        line[0] += 1
        line[1] += first["verdict"] == "pass"
        line[2] += last["verdict"] == "pass"
        line[3] += len(unit_runs) - 1
    return {key: tuple(v) for key, v in sorted(lines.items())}


def sigma_mr(values):
    ranges = [abs(b - a) for a, b in zip(values, values[1:])]
    return sum(ranges) / len(ranges) / 1.128


def rules_at(values, c, s):
    """Which Western Electric rules break at each point; the point itself is one of the pattern."""
    def side(v, k):
        return 1 if v > c + k * s else -1 if v < c - k * s else 0
    out = []
    for i, v in enumerate(values):
        broken = []
        if side(v, 3):
            broken.append(1)
        for rule, window, needed, k in ((2, 3, 2, 2), (3, 5, 4, 1), (4, 8, 8, 0)):
            own = side(v, k) if rule != 4 else (1 if v > c else -1 if v < c else 0)
            last = values[i + 1 - window:i + 1] if i + 1 >= window else []
            if own and last and sum((side(u, k) if rule != 4 else (1 if u > c else -1 if u < c else 0)) == own
                                    for u in last) >= needed:
                broken.append(rule)
        out.append(broken)
    return out


def expected_chart(runs, figure, baseline=20):
    points = []
    for r in runs:
        values = [f[figure] for f in r["frames"] if f[figure] is not None]
        if values:
            points.append((r, sum(values) / len(values), min(values), max(values)))
    means = [p[1] for p in points]
    base = means[:baseline] if isinstance(baseline, int) else [
        p[1] for p in points if baseline[0] <= p[0]["started"][:10] <= baseline[1]]
    if len(base) < 2:  # no limits, and no rule can break
        rules, chart = [[] for _ in means], {"centre": None, "sigma": None, "lcl": None, "ucl": None}
    else:
        centre, sigma = sum(base) / len(base), sigma_mr(base)
        rules = rules_at(means, centre, sigma)
        chart = {"centre": centre, "sigma": sigma, "lcl": centre - 3 * sigma, "ucl": centre + 3 * sigma}
    chart["points"] = [{"run": r["id"], "value": m, "min": lo, "max": hi, "rules": broken}
                       for (r, m, lo, hi), broken in zip(points, rules)]
    # Capability against the latest run's limits on the figure, over the runs that used them.
    latest = next((fx.parse_limits(p[0]["limits"]) for p in reversed(points) if p[0]["limits"]
                   and figure in p[0]["limits"]), None)
    if latest and len(points) >= 2:
        mine = [limit for limit in latest if limit[0] == figure]
        same = [p[1] for p in points if p[0]["limits"] and
                [limit for limit in fx.parse_limits(p[0]["limits"]) if limit[0] == figure] == mine]
        mean = sum(same) / len(same)
        overall = math.sqrt(sum((v - mean) ** 2 for v in same) / (len(same) - 1))
        within = sigma_mr(same)

        def index(s):
            sides = [(value - mean) / (3 * s) if op == "<=" else (mean - value) / (3 * s) for _, op, value in mine]
            return min(sides)
        chart["cpk"], chart["ppk"] = index(within), index(overall)
    return chart


# ---- the databases ----

@pytest.fixture(scope="module")
def runs():
    return fx.make_runs()


@pytest.fixture(scope="module")
def sqlite_db(runs, tmp_path_factory):
    path = tmp_path_factory.mktemp("trend") / "results.db"
    fx.write_sqlite(str(path), runs)
    return str(path)


@pytest.fixture(scope="module")
def postgres_db(runs, postgres, tmp_path_factory):
    target = f"host={postgres} user=gate dbname=qa"
    sql = fx.postgres_sql(target, runs, str(tmp_path_factory.mktemp("trend-pg")))
    subprocess.run([f"{PG_BIN}/psql", "-h", postgres, "-U", "gate", "-d", "qa", "-qX", "-v", "ON_ERROR_STOP=1"],
                   input=sql.encode(), check=True, capture_output=True, timeout=120)
    return target


@pytest.fixture(params=["sqlite", "postgres"])
def db(request):
    return request.getfixturevalue(request.param + "_db")


def trend(*args):
    done = run("trend", *args)
    assert b"Sanitizer" not in done.stderr, done.stderr.decode()
    return done


def trend_json(*args, status=None):
    done = trend("--json", *args)
    if status is not None:
        assert done.returncode == status, done.stderr.decode()
    return done.returncode, json.loads(done.stdout)


def close(a, b):
    if b is None:
        return a is None
    return a is not None and math.isclose(a, b, rel_tol=1e-12, abs_tol=1e-15)


# ---- the tests ----

def test_the_fixture_breaks_no_rule_before_the_step(runs):
    # Else the tests below would prove nothing about where the rules fire.
    chart = expected_chart(chosen(runs), "stdDev")
    broken = [i for i, p in enumerate(chart["points"]) if p["rules"]]
    first_step = next(i for i, p in enumerate(chart["points"]) if p["run"] == fx.STEP + 1)
    assert broken and broken[0] == first_step
    for figure in fx.FIGURES:
        if figure != "stdDev":
            assert not any(p["rules"] for p in expected_chart(chosen(runs), figure)["points"]), figure


def test_figures_yields_rules_and_capability(db, runs):
    status, got = trend_json("--db", db)
    mine = chosen(runs)
    assert [r["id"] for r in got["runs"]] == [r["id"] for r in mine]
    assert [(r["label"], r["station"], r["verdict"], r["frames"]) for r in got["runs"]] == \
        [(r["label"], r["station"], r["verdict"], len(r["frames"])) for r in mine]
    yields = {(y["day"], y["station"]): (y["units"], y["firstPass"], y["finalPass"], y["retests"])
              for y in got["yields"]}
    assert yields == expected_yields(mine)
    total = [sum(v[i] for v in yields.values()) for i in range(4)]
    assert (got["total"]["units"], got["total"]["firstPass"]) == (total[0], total[1])
    assert got["total"]["finalYield"] == total[2] / total[0]
    for figure in fx.FIGURES:
        want, have = expected_chart(mine, figure), got["figures"][figure]
        for key in ("centre", "sigma", "lcl", "ucl"):
            assert close(have[key], want[key]), (figure, key, have[key], want[key])
        # Binary fractions: the means are exact in any summation order.
        assert have["points"] == want["points"], figure
        for key in ("cpk", "ppk"):
            if key in want:
                assert close(have["capability"][key], want[key]), (figure, key)
            else:
                assert have["capability"][key] is None and have["capability"]["limits"] is None, figure
    assert got["figures"]["stdDev"]["capability"]["limits"] == "stdDev<=990"
    # The drift is within the latest 10 runs: exit 4, naming those points only.
    assert status == 4
    latest = {r["id"] for r in mine[-10:]}
    want_alarms = [(p["run"], p["rules"]) for p in expected_chart(mine, "stdDev")["points"]
                   if p["rules"] and p["run"] in latest]
    assert [(a["run"], a["rules"]) for a in got["alarms"]] == want_alarms
    assert {a["figure"] for a in got["alarms"]} == {"stdDev"}


def alarmed(mine):
    """Whether a rule breaks within the latest 10 of these runs, on any figure with points."""
    latest = {r["id"] for r in mine[-10:]}
    return any(p["rules"] and p["run"] in latest for figure in fx.FIGURES
               for p in expected_chart(mine, figure)["points"])


@pytest.mark.parametrize("args, filter_, count", [
    (["--to", "2026-03-02"], {"end": "2026-03-02"}, 33),           # before the step: no alarm
    (["--from", "2026-03-02", "--station", "st-B"], {"start": "2026-03-02", "station": "st-B"}, 15),
    (["--label", "SN-00?5"], {"label": "SN-00?5"}, 7),
    (["--label", "LOT_1%"], {"label": "LOT_1%"}, 1),               # _ and % are literal
    (["--label", "sn-*"], {"label": "sn-*"}, 0),                   # case matters: nothing
    (["--label", "x' OR '1'='1"], {"label": "x' OR '1'='1"}, 0),  # bound, never spliced: nothing
])
def test_filters(db, runs, args, filter_, count):
    status, got = trend_json("--db", db, *args)
    mine = chosen(runs, **filter_)
    assert len(mine) == count  # the fixture holds what the case is about
    assert [r["id"] for r in got["runs"]] == [r["id"] for r in mine]
    assert {(y["day"], y["station"]) for y in got["yields"]} == set(expected_yields(mine))
    assert status == (4 if alarmed(mine) else 0)
    if filter_ == {"end": "2026-03-02"}:
        assert status == 0


def test_baseline_as_a_period_and_the_alarm_window(sqlite_db, runs):
    _, got = trend_json("--db", sqlite_db, "--baseline", "2026-03-02..2026-03-02", status=4)
    want = expected_chart(chosen(runs), "stdDev", baseline=("2026-03-02", "2026-03-02"))
    assert close(got["figures"]["stdDev"]["centre"], want["centre"])
    assert got["figures"]["stdDev"]["points"] == want["points"]
    # The newest run breaks a rule: a window of one sees it.
    trend_json("--db", sqlite_db, "--alarm-window", "1", status=4)
    # A short baseline over the days before the step: whatever it flags, as the oracle does.
    status, got = trend_json("--db", sqlite_db, "--baseline", "5", "--to", "2026-03-02")
    mine = chosen(runs, end="2026-03-02")
    latest = {r["id"] for r in mine[-10:]}
    charts = {figure: expected_chart(mine, figure, baseline=5) for figure in fx.FIGURES}
    want = [(figure, p["run"]) for figure in fx.FIGURES for p in charts[figure]["points"]
            if p["rules"] and p["run"] in latest]
    assert [(a["figure"], a["run"]) for a in got["alarms"]] == want
    assert status == (4 if want else 0)
    for figure in fx.FIGURES:
        assert got["figures"][figure]["points"] == charts[figure]["points"], figure


@pytest.mark.parametrize("args, status, says", [
    ([], 2, "needs --db"),
    (["--db"], 2, "needs"),
    (["--db", "x.db", "--from", "2026-3-1"], 2, "YYYY-MM-DD"),
    (["--db", "x.db", "--from", "2026-03-02", "--to", "2026-03-01"], 2, "after"),
    (["--db", "x.db", "--baseline", "1"], 2, "--baseline"),
    (["--db", "x.db", "--baseline", "2026-03-02..2026-03-01"], 2, "ends before"),
    (["--db", "x.db", "--alarm-window", "0"], 2, "--alarm-window"),
    (["--db", "x.db", "--json", "--json"], 2, "twice"),
    (["--db", "x.db", "extra"], 2, "unknown"),
    (["--db", "MISSING"], 1, "unable to open"),
    (["--db", ":memory:"], 1, "file name"),
])
def test_bad_command_lines_and_databases(tmp_path, args, status, says):
    args = [str(tmp_path / a) if a == "MISSING" else a for a in args]
    done = trend(*args)
    assert done.returncode == status and says in done.stderr.decode(), done.stderr
    assert done.stdout == b""


def test_other_schema_versions_are_refused(tmp_path):
    path = tmp_path / "v1.db"
    db = sqlite3.connect(path)
    db.executescript("CREATE TABLE runs (id INTEGER PRIMARY KEY); PRAGMA user_version = 1;")
    db.close()
    done = trend("--db", path)
    assert done.returncode == 1 and b"schema version 1" in done.stderr


@pytest.mark.parametrize("values", [
    [[0.5, 0.5, 0.5]] * 3,                              # every run the same: sigma 0
    [[0.1]] * 10,  # the centre, ten 0.1 summed and divided, is a rounding away from every run
])
def test_flat_charts(tmp_path, values):
    runs = fx.make_runs()[1:1 + len(values)]
    for run, frames in zip(runs, values):
        run["frames"] = [{name: v for name in fx.FIGURES} | {"halfDiff": 1, "verdict": None, "failed": None}
                         for v in frames]
    fx.write_sqlite(str(tmp_path / "flat.db"), runs)
    page = tmp_path / "flat.html"
    done = trend("--db", tmp_path / "flat.db", "--report", page, "--json")
    assert done.returncode in (0, 4), done.stderr
    got = json.loads(done.stdout)["figures"]["mean"]
    means = [sum(v) / len(v) for v in values]
    assert [p["value"] for p in got["points"]] == means
    assert page.read_text().count('<svg class="chart"') == len(fx.FIGURES)


def test_page_and_summary(sqlite_db, tmp_path):
    page = tmp_path / "trend.html"
    done = trend("--db", sqlite_db, "--report", page, "--worst", 100)  # every unit that failed
    assert done.returncode == 4 and done.stdout == b""
    html = page.read_text()
    assert "default-src 'none'" in html and "<script" not in html
    assert "SN-&lt;b&gt;3&lt;/b&gt;&amp;&quot;" in html and "<b>3</b>" not in html
    # Every worst unit links to runs the page holds.
    links = set(re.findall(r'href="#(run-\d+)"', html))
    assert links and links <= set(re.findall(r'id="(run-\d+)"', html))
    summary = trend("--db", sqlite_db).stdout.decode()
    # The step's run (id STEP + 1) is 11 runs back, outside the window; the last ended run is in it.
    assert "alarm: stdDev of run %d breaks rule" % (fx.STEP + 1) not in summary
    assert "alarm: stdDev of run %d breaks rule" % (fx.RUNS - 1) in summary
