"""The report of a long run: plots drawn from each column's least and greatest
value, every failing frame marked, and a bounded frames table whose figures,
and those of the CSV beside the page, are the tool's own to the bit."""
import html as markup
import math
import re

import numpy as np
import pytest

from bits import bits
from cli import json_rows, run
from formats import raw_bytes
from library import FIELDS

W, H = 16, 8
COLUMNS, SAMPLED, FAILING = 1000, 500, 1000  # what a plot and the table hold at most


def frames_with_known_levels(count):
    """Frames whose levels wander, so that each column's range differs from its neighbours'."""
    rng = np.random.default_rng(count)
    levels = 3000 + np.cumsum(rng.integers(-40, 41, count))
    frames = rng.integers(0, 200, (count, H, W)) + levels[:, None, None]
    return frames.astype(np.uint16)


def write_run(tmp_path, count):
    path = tmp_path / "run.raw"
    path.write_bytes(raw_bytes(list(frames_with_known_levels(count))))
    return path


def per_column(count):
    """Frames a column holds: the least power of two that fits the run in COLUMNS."""
    per = 1
    while -(-count // per) > COLUMNS:
        per *= 2
    return per


def plot_of(html, figure):
    start = html.index("<figcaption>%s</figcaption>" % figure)
    return html[start:html.index("</svg>", start)]


def number(text):
    return float(text.replace("&minus;", "-"))


def calibration(plot):
    """Maps a value to its y and a frame to its x, from the tick labels
    (a y label sits 4 units below its value's line; an x label is centred on
    its frame)."""
    ys = [(number(v), float(y)) for y, v in re.findall(r'<text x="[^"]*" y="([^"]*)" text-anchor="end" '
                                                        r'class="ytick">([^<]*)<', plot)]
    xs = [(number(v), float(x)) for x, v in re.findall(r'<text x="([^"]*)" y="[^"]*" text-anchor="middle" '
                                                        r'class="xtick">([^<]*)<', plot)]
    (v0, y0), (v1, y1) = ys[0], ys[-1]
    (f0, x0), (f1, x1) = xs[0], xs[-1]
    return (lambda v: y0 - 4 + (v - v0) * (y1 - y0) / (v1 - v0)), (lambda f: x0 + (f - f0) * (x1 - x0) / (f1 - f0))


@pytest.mark.parametrize("count", [700, 1001, 3000])
def test_each_column_shows_the_least_and_greatest_value_of_its_frames(tmp_path, count):
    path, page = write_run(tmp_path, count), tmp_path / "run.html"
    result = run("--width", W, "--height", H, "--json", "--report", page, "--report-frames", 1, path)
    assert result.returncode == 0, result.stderr
    rows = json_rows(result.stdout)
    html = page.read_text()
    per = per_column(count)
    for figure in ("mean", "stdDev"):
        values = np.array([r[figure] for r in rows], dtype=float)
        plot = plot_of(html, figure)
        y, x = calibration(plot)
        d = re.search(r'<path fill="none" stroke="#3b4cc0"[^>]* d="([^"]*)"', plot).group(1)
        if per == 1:  # every frame its own point, on one line
            points = [tuple(map(float, p.split())) for p in re.findall(r"[ML]([^ML]+)", d)]
            assert len(points) == count
            assert np.allclose([p[0] for p in points], [x(i) for i in range(count)], atol=0.02)
            assert np.allclose([p[1] for p in points], [y(v) for v in values], atol=0.02)
            continue
        bars = [tuple(map(float, b)) for b in re.findall(r"M([-\d.]+) ([-\d.]+)V([-\d.]+)", d)]
        assert len(bars) == -(-count // per)
        for k, (bx, top, bottom) in enumerate(bars):
            frames = values[k * per:(k + 1) * per]
            middle = k * per + (len(frames) - 1) / 2  # the centre of the column's frames
            high, low = y(frames.max()), y(frames.min())
            assert bx == pytest.approx(x(middle), abs=0.02)
            # A column of (nearly) equal values is drawn one unit tall about them.
            assert (top + bottom) / 2 == pytest.approx((high + low) / 2, abs=0.02)
            assert bottom - top == pytest.approx(max(low - high, 1), abs=0.02)


def test_every_failing_frame_is_marked_in_its_column(tmp_path):
    count = 3000
    path, page = write_run(tmp_path, count), tmp_path / "run.html"
    limits = ["--max", "stdDev=57.5", "--min", "mean=2900"]
    result = run("--width", W, "--height", H, "--json", *limits, "--report", page, "--report-frames", 1, path)
    assert result.returncode == 3, result.stderr
    rows = json_rows(result.stdout)
    html = page.read_text()
    per = per_column(count)
    for figure, name in (("stdDev", "stdDev<=57.5"), ("mean", "mean>=2900"), ("halfDiff", None)):
        marks = re.findall(r'<rect class="failmark"[^>]*fill="([^"]*)"><title>frames? (\d+)(?: to (\d+))?: '
                           r'(\d+) failed, (\d+) on %s</title>' % figure, plot_of(html, figure))
        expected = {}
        for i, r in enumerate(rows):
            if r["verdict"] == "fail":
                first = i // per * per
                failed, on = expected.get(first, (0, 0))
                expected[first] = (failed + 1, on + (name in r["failed"]))
        assert len(expected) > 20  # enough columns fail for the check to mean something
        shown = {}
        for colour, first, last, failed, on in marks:
            first = int(first)
            assert int(last or first) == min(first + per, count) - 1
            assert colour == ("#d62f2f" if int(on) else "#f0a8a8")
            shown[first] = (int(failed), int(on))
        assert shown == expected, figure


def exact_cell(cell):
    """A table cell's figure: its title holds the exact value where the text is rounded."""
    title = re.search(r'title="([^"]*)"', cell)
    return float(title.group(1) if title else re.sub(r"<[^>]*>", "", cell))


def table_rows(html):
    table = html[html.index('<table class="frames">'):]
    table = table[:table.index("</table>")]
    rows = {}
    for run_index, cells in re.findall(r'<tr data-run="(\d+)"[^>]*>(.*?)</tr>', table):
        rows[int(run_index)] = re.findall(r"<td[^>]*>.*?</td>", cells)
    return rows


def test_the_table_holds_the_failing_frames_and_an_even_sample_and_the_csv_every_frame(tmp_path):
    count = 3000
    path, page = write_run(tmp_path, count), tmp_path / "long run.html"
    # About half the frames fail: more than the table keeps.
    options = ["--width", W, "--height", H, "--max", "stdDev=57.7", "--label", "=SN-7", path]
    json_run = run("--json", *options)
    rows = json_rows(json_run.stdout)
    failing = [i for i, r in enumerate(rows) if r["verdict"] == "fail"]
    assert len(failing) > FAILING
    result = run("--csv", *options, "--report", page, "--report-frames", 1)
    assert result.returncode == 3, result.stderr
    # Every frame beside the page, written as --csv writes it, and linked from it.
    beside = tmp_path / "long run.csv"
    assert beside.read_bytes() == result.stdout
    html = page.read_text()
    assert '<a href="long%20run.csv" download>long run.csv</a>' in html
    assert "%d more not shown" % (len(failing) - FAILING) in html

    stride = 1
    while -(-count // stride) > SAMPLED:
        stride *= 2
    table = table_rows(html)
    assert sorted(table) == sorted(set(failing[:FAILING]) | set(range(0, count, stride)))
    for i, cells in table.items():
        row = rows[i]
        assert [int(re.sub(r"<[^>]*>", "", c)) for c in cells[:3]] == [i, row["frame"], row["halfDiff"]]
        assert bits([row["halfDiff"]] + [exact_cell(c) for c in cells[3:7]]) == bits([row[f] for f in FIELDS])
        verdict, failed = (markup.unescape(re.sub(r"<[^>]*>", "", c)) for c in cells[7:9])
        assert (verdict, failed) == (row["verdict"], ";".join(row["failed"]))


def test_figures_show_six_digits_and_long_names_are_shortened_in_the_middle(tmp_path):
    folder = tmp_path / ("a-folder-with-a-long-name-" * 4)
    folder.mkdir()
    paths = [folder / "first.raw", folder / "second.raw"]
    for k, p in enumerate(paths):
        p.write_bytes(raw_bytes(list(frames_with_known_levels(3 + k))))
    page = tmp_path / "r.html"
    result = run("--width", W, "--height", H, "--json", "--report", page, *paths)
    assert result.returncode == 0, result.stderr
    rows = json_rows(result.stdout)
    html = page.read_text()
    for name in map(str, paths):
        shortened = re.search(r'<span title="%s">([^<]*)</span>' % re.escape(name), html).group(1)
        head, tail = shortened.split("&hellip;")
        assert name.startswith(head) and name.endswith(tail) and len(head) + len(tail) < len(name) - 20
    # Named in the inputs table, numbered on every row.
    table = html[html.index('<table class="frames">'):]
    assert "second.raw" not in table[:table.index("</table>")]
    cells = table_rows(html)[4]
    assert re.sub(r"<[^>]*>", "", cells[1]) == "2"
    std_dev = rows[4]["stdDev"]
    assert cells[5] == '<td title="%r">%s</td>' % (std_dev, "%.6g" % std_dev)
    assert not math.isclose(std_dev, float("%.6g" % std_dev), rel_tol=1e-12)  # the title says more
