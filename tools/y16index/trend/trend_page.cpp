// The trend as one self-contained HTML page in the report's look: inline SVG
// charts drawn here, no script, nothing fetched; every text from the
// database escaped.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "run_info.h"
#include "text.h"
#include "trend.h"

namespace y16tool {

namespace {

// The classes .pass and .fail are matched by the verdict text itself, which Worst writes as a
// class name. tr:target marks the run row that a link has jumped to.
const char* const kStyle =
    "body{font:14px/1.4 system-ui,sans-serif;margin:24px;color:#222;background:#fafafa}"
    "h1{font-size:20px;margin:0 0 4px}h2{font-size:16px;margin:24px 0 8px}"
    "h3{font-size:14px;margin:16px 0 4px}.sub{color:#555;margin:0 0 16px}"
    "table{border-collapse:collapse;margin:4px 0}td,th{padding:3px 10px;text-align:left;"
    "border-bottom:1px solid #ddd}td.n{text-align:right;font-variant-numeric:tabular-nums}"
    ".pass{color:#1a7f37}.fail{color:#d62f2f;font-weight:bold}"
    ".alarm{border:2px solid #d62f2f;background:#fff0f0;padding:8px 12px;margin:12px 0}"
    ".ok{border:1px solid #1a7f37;background:#f0fff4;padding:8px 12px;margin:12px 0}"
    ".chart{width:100%;max-width:760px;font-size:11px;fill:#333}"
    ".figure{display:flex;flex-wrap:wrap;gap:16px;align-items:flex-start}"
    "tr:target{background:#fff3c4}";

// Returns HTML, not plain text: a value that is not finite becomes a dash entity, so the result
// must not go through HtmlText, which would escape its ampersand.
std::string Num(double v, const char* format = "%.6g") {
    if (!std::isfinite(v)) return "&ndash;";
    char text[64];
    std::snprintf(text, sizeof text, format, v);
    return text;
}

// For SVG coordinates, to a tenth of a unit. The value must be finite, or the dash entity would
// end up inside an attribute.
std::string Px(double v) { return Num(v, "%.1f"); }

// The percent sign is added only to a real number: 45 of 50 gives "90.0%", while no units gives a
// bare dash.
std::string Percent(uint64_t part, uint64_t whole) {
    return whole == 0 ? "&ndash;" : Num(100.0 * static_cast<double>(part) / whole, "%.1f") + "%";
}

// Bit k stands for rule k + 1, so a mask of 5 gives "rule 1, 3"; a mask of 0 gives an empty
// string.
std::string RuleText(unsigned rules) {
    std::string s;
    for (int k = 0; k < kRuleCount; ++k)
        if (rules & (1u << k)) s += (s.empty() ? "rule " : ", ") + std::to_string(k + 1);
    return s;
}

// A step of 1, 2 or 5 times a power of ten that cuts `span` into about five.
double TickStep(double span) {
    // `power` is the power of ten at or below a fifth of the span. A span of 23 gives raw 4.6 and
    // power 1, so the step is 5; a span of 40 gives raw 8, which 5 does not reach, so the step is
    // 10. The span must be above 0 for the logarithm, which the padding in ChartSvg ensures.
    const double raw = span / 5, power = std::pow(10, std::floor(std::log10(raw)));
    for (const double m : {1.0, 2.0, 5.0})
        if (m * power >= raw) return m * power;
    return 10 * power;
}

// Settles the value range first, then the two mappings x and y, and then appends the shapes from
// back to front: frame, baseline shading, ticks, sigma lines, frame ranges, the line of means, the
// marks of rule breaks. SVG paints in document order, so moving a step changes what covers what.
std::string ChartSvg(const Chart& c, const std::vector<RunLine>& runs) {
    const std::vector<ChartPoint>& pts = c.points;
    if (pts.empty()) return "<p>No run has a value of this figure.</p>";
    // A sigma that is not finite means no control limits: their lines are left out and the range
    // comes from the means alone.
    const bool limits = std::isfinite(c.sigma);
    double lo = INFINITY, hi = -INFINITY;
    for (const ChartPoint& p : pts) lo = std::min(lo, p.value), hi = std::max(hi, p.value);
    // Widening the range to the control limits keeps their lines inside the plot even when every
    // run lies close to the centre.
    if (limits)
        lo = std::min(lo, c.centre - 3 * c.sigma), hi = std::max(hi, c.centre + 3 * c.sigma);
    // A flat chart still gets a span the axis can divide: runs whose means
    // differ by a rounding alone would otherwise give steps below a double's
    // resolution at their level.
    const double pad =
        std::max({(hi - lo) * 0.05, std::max(std::fabs(lo), std::fabs(hi)) * 1e-6, 1e-9});
    // From here hi is above lo, which the division in y and TickStep both rely on. For a chart
    // flat at 100 the pad is 0.0001 each way.
    lo -= pad, hi += pad;
    // The plot area within the 760 by 236 viewBox: the space left of 78 holds the tick labels and
    // the space below 200 the dates.
    const double left = 78, right = 750, top = 10, bottom = 200;
    const size_t n = pts.size();
    // Points are spaced evenly by position, not by time. Three runs land at 78, 414 and 750; a
    // single run goes to the middle, 414, since n - 1 would be 0.
    auto x = [&](size_t i) {
        return n > 1 ? left + (right - left) * i / (n - 1) : (left + right) / 2;
    };
    // SVG's y axis grows downwards, so hi maps to the top, 10, and lo to the bottom, 200. The
    // clamp matters for the frame ranges: lo and hi come from means and limits, so a run's min or
    // max can lie outside them, and its bar then stops at the edge.
    auto y = [&](double v) {
        return bottom - (bottom - top) * (std::clamp(v, lo, hi) - lo) / (hi - lo);
    };
    std::string s = "<svg class=\"chart\" viewBox=\"0 0 760 236\" role=\"img\"><rect x=\"" +
                    Px(left) + "\" y=\"" + Px(top) + "\" width=\"" + Px(right - left) +
                    "\" height=\"" + Px(bottom - top) + "\" fill=\"#fff\" stroke=\"#bbb\"/>";
    // The baseline's runs, shaded.
    size_t first = n, last = 0;
    // `first` starts at n, which still means "none" after the loop if no point is in the baseline.
    // The shading is one rectangle from the first such point to the last.
    for (size_t i = 0; i < n; ++i)
        if (pts[i].inBaseline) first = std::min(first, i), last = i;
    // A baseline of a single point would have no width, so at least 2 units are drawn.
    if (first < n)
        s += "<rect class=\"baseline\" x=\"" + Px(x(first)) + "\" y=\"" + Px(top) + "\" width=\"" +
             Px(std::max(x(last) - x(first), 2.0)) + "\" height=\"" + Px(bottom - top) +
             "\" fill=\"#eef2fb\"/>";
    const double step = TickStep(hi - lo);
    // Each tick is a whole multiple k of the step instead of a running sum, so rounding does not
    // build up. For a range of -3 to 20 the step is 5, k starts at ceil(-0.6) and the ticks are 0,
    // 5, 10, 15 and 20.
    for (double k = std::ceil(lo / step); k * step <= hi; ++k) {
        const double t = k * step, ty = y(t);
        // ceil(-0.6) is negative zero, which would be printed as "-0"; the test on k puts a plain
        // 0 in its place.
        s += "<line x1=\"" + Px(left - 4) + "\" x2=\"" + Px(left) + "\" y1=\"" + Px(ty) +
             "\" y2=\"" + Px(ty) + "\" stroke=\"#555\"/><text x=\"" + Px(left - 6) + "\" y=\"" +
             Px(ty + 4) + "\" text-anchor=\"end\">" + Num(k == 0 ? 0 : t) + "</text>";
    }
    // Draws one horizontal line across the plot, with its name and value as a tooltip. An empty
    // `dash` gives a solid line. The name is not escaped, so it must be fixed text.
    auto level = [&](double v, const char* colour, const char* dash, const std::string& name) {
        s += "<line x1=\"" + Px(left) + "\" x2=\"" + Px(right) + "\" y1=\"" + Px(y(v)) +
             "\" y2=\"" + Px(y(v)) + "\" stroke=\"" + colour + "\"" +
             (dash[0] ? std::string(" stroke-dasharray=\"") + dash + "\"" : "") + "><title>" +
             name + " " + Num(v) + "</title></line>";
    };
    if (limits) {
        // The faint lines at 1 and 2 sigma are the bounds that rules 2 and 3 are judged by; they
        // come first so that the centre and limits lie on top.
        for (const int k : {1, 2})
            for (const int side : {-1, 1})
                level(c.centre + side * k * c.sigma, "#ccc", "2 3",
                      (side > 0 ? "+" : "-") + std::to_string(k) + " sigma");
        level(c.centre, "#1a7f37", "", "centre");
        level(c.centre + 3 * c.sigma, "#d62f2f", "6 3", "UCL");
        level(c.centre - 3 * c.sigma, "#d62f2f", "6 3", "LCL");
    }
    // All the frame ranges share one path, each a move to the run's min and a vertical stroke to
    // its max. Runs without a finite min and max are passed over.
    s += "<path fill=\"none\" stroke=\"#a9b7e0\" d=\"";
    for (size_t i = 0; i < n; ++i)
        if (std::isfinite(pts[i].min) && std::isfinite(pts[i].max))
            s += "M" + Px(x(i)) + " " + Px(y(pts[i].min)) + "V" + Px(y(pts[i].max));
    s += "\"/><path fill=\"none\" stroke=\"#3b4cc0\" stroke-width=\"1.5\" d=\"";
    for (size_t i = 0; i < n; ++i) s += (i ? "L" : "M") + Px(x(i)) + " " + Px(y(pts[i].value));
    s += "\"/>";
    // Only runs that break a rule get a circle. The tooltip carries the run's id, start, value and
    // rules, the only place on the chart where a single run is named.
    for (size_t i = 0; i < n; ++i) {
        if (pts[i].rules == 0) continue;
        const RunLine& run = runs[pts[i].run];
        s += "<circle class=\"break\" data-run=\"" + std::to_string(run.id) + "\" cx=\"" +
             Px(x(i)) + "\" cy=\"" + Px(y(pts[i].value)) +
             "\" r=\"3.5\" fill=\"#d62f2f\"><title>run " + std::to_string(run.id) + ", " +
             HtmlText(run.started) + ": " + Num(pts[i].value) + ", " + RuleText(pts[i].rules) +
             "</title></circle>";
    }
    // The first ten characters of the start time are its day. front() and back() are usable
    // because an empty chart returned early, and they are the earliest and latest run only while
    // the points keep the order started.
    s += "<text x=\"" + Px(left) + "\" y=\"216\">" +
         HtmlText(runs[pts.front().run].started.substr(0, 10)) + "</text><text x=\"" + Px(right) +
         "\" y=\"216\" text-anchor=\"end\">" +
         HtmlText(runs[pts.back().run].started.substr(0, 10)) + "</text><text x=\"" +
         Px((left + right) / 2) + "\" y=\"216\" text-anchor=\"middle\">" + std::to_string(n) +
         " runs in the order started (shaded: the baseline; bars: each run's frames from min to "
         "max)</text></svg>";
    return s;
}

// The counts are per rule, so a run that breaks rules 1 and 3 is counted in two rows; they can add
// up to more than the number of runs that break a rule.
std::string ChartTable(const Chart& c) {
    const Capability& k = c.capability;
    size_t breaks[kRuleCount] = {};
    for (const ChartPoint& p : c.points)
        for (int r = 0; r < kRuleCount; ++r) breaks[r] += (p.rules >> r) & 1u;
    // The limits are derived from centre and sigma just as in ChartSvg, so the table and the lines
    // agree. Without a finite sigma the three cells show a dash.
    std::string s = "<table><tr><th>centre</th><td class=\"n\">" + Num(c.centre) +
                    "</td></tr><tr><th>sigma (MR-bar / 1.128)</th><td class=\"n\">" + Num(c.sigma) +
                    "</td></tr><tr><th>UCL</th><td class=\"n\">" + Num(c.centre + 3 * c.sigma) +
                    "</td></tr><tr><th>LCL</th><td class=\"n\">" + Num(c.centre - 3 * c.sigma) +
                    "</td></tr><tr><th>baseline runs</th><td class=\"n\">" +
                    std::to_string(c.baselinePoints) + "</td></tr>";
    for (int r = 0; r < kRuleCount; ++r)
        s += "<tr><th>runs breaking rule " + std::to_string(r + 1) + "</th><td class=\"n" +
             (breaks[r] ? " fail" : "") + "\">" + std::to_string(breaks[r]) + "</td></tr>";
    // An empty limitsText is the sign that no limits were set; the Cpk and Ppk rows are then left
    // out, not shown as dashes.
    if (k.limitsText.empty()) return s + "<tr><th>limits</th><td>none set</td></tr></table>";
    return s + "<tr><th>limits</th><td>" + HtmlText(k.limitsText) + "</td></tr><tr><th>Cpk (" +
           std::to_string(k.points) + " runs)</th><td class=\"n\">" + Num(k.cpk, "%.3g") +
           "</td></tr><tr><th>Ppk</th><td class=\"n\">" + Num(k.ppk, "%.3g") + "</td></tr></table>";
}

// Writes six cells, so each table that uses it needs six column headings. `first` and `second` are
// plain text and are escaped here.
std::string YieldRow(const std::string& first, const std::string& second, uint64_t units,
                     uint64_t firstPass, uint64_t finalPass, uint64_t retests) {
    return "<tr><td>" + HtmlText(first) + "</td><td>" + HtmlText(second) + "</td><td class=\"n\">" +
           std::to_string(units) + "</td><td class=\"n\">" + Percent(firstPass, units) +
           "</td><td class=\"n\">" + Percent(finalPass, units) + "</td><td class=\"n\">" +
           std::to_string(retests) + "</td></tr>";
}

std::string Yields(const TrendResult& r) {
    // Shared by both yield tables. It holds the last four headings and closes the row, so each
    // table writes only its own first two.
    const char* const head =
        "<th>units</th><th>first-pass yield</th><th>final yield</th><th>retests</th></tr>";
    std::string s = "<h2>Yield</h2><table class=\"yields\"><tr><th>day (UTC)</th><th>station</th>" +
                    std::string(head);
    for (const YieldLine& y : r.yields)
        s += YieldRow(y.day, y.station, y.units, y.firstPass, y.finalPass, y.retests);
    // Takes the total from the end of the list, which therefore must not be empty even when there
    // are no yields.
    const YieldTotal all = YieldTotals(r.yields, false).back();
    s += YieldRow("all", "", all.units, all.firstPass, all.finalPass, all.retests) +
         "</table><h3>By station</h3><table class=\"stations\"><tr><th>station</th><th></th>" +
         head;
    const std::vector<YieldTotal> stations = YieldTotals(r.yields, true);
    for (size_t i = 0; i + 1 < stations.size(); ++i)  // the last is the total, shown above
        s += YieldRow(stations[i].key, "", stations[i].units, stations[i].firstPass,
                      stations[i].finalPass, stations[i].retests);
    return s + "</table>";
}

// Fills two tables in one pass: `s` gets a row for each unit and `runs` a row for each of its
// runs. They are joined only at the end, so the details follow the whole list of units.
std::string Worst(const TrendResult& r) {
    if (r.worst.empty()) return "<h2>Worst units</h2><p>No unit failed a run.</p>";
    std::string s =
        "<h2>Worst units</h2><table class=\"worst\"><tr><th>unit</th><th>failed "
        "runs</th><th>last verdict</th><th>runs</th></tr>";
    std::string runs =
        "<h3>Their runs</h3><table class=\"runs\"><tr><th>run</th><th>started "
        "(UTC)</th><th>station</th><th>unit</th><th>verdict</th><th>frames</th></tr>";
    for (const Unit& u : r.worst) {
        // The verdict serves as class name and as text, which is how "pass" and "fail" get their
        // colours from kStyle.
        s += "<tr><td>" + HtmlText(u.label) + "</td><td class=\"n\">" +
             std::to_string(u.failedRuns) + " of " + std::to_string(u.runs.size()) +
             "</td><td class=\"" + HtmlText(u.lastVerdict) + "\">" + HtmlText(u.lastVerdict) +
             "</td><td>";
        // u.runs holds indexes into r.runs. The link in the unit's row and the id of the run's row
        // are built from the same run id and must keep the same "run-" prefix. The row ids stay
        // unique as long as a run belongs to one unit.
        for (const size_t i : u.runs) {
            const RunLine& run = r.runs[i];
            const std::string id = std::to_string(run.id);
            s += "<a href=\"#run-" + id + "\">" + id + "</a> ";
            runs += "<tr id=\"run-" + id + "\"><td class=\"n\">" + id + "</td><td>" +
                    HtmlText(run.started) + "</td><td>" + HtmlText(run.station) + "</td><td>" +
                    HtmlText(run.label) + "</td><td class=\"" + HtmlText(run.verdict) + "\">" +
                    (run.verdict.empty() ? "&ndash;" : HtmlText(run.verdict)) +
                    "</td><td class=\"n\">" + std::to_string(run.frames) + "</td></tr>";
        }
        s += "</td></tr>";
    }
    return s + "</table>" + runs + "</table>";
}

// With no alarms it still writes a box, so the page states the window that was checked.
std::string Alarms(const TrendResult& r) {
    const std::string window = CountOf(r.options.alarmWindow, "run");
    if (r.alarms.empty())
        return "<div class=\"ok\">No rule breaks within the latest " + window + ".</div>";
    // A line a figure: its runs that break a rule, and which rules.
    std::string s =
        "<div class=\"alarm\" id=\"alarm\"><b>Alarm:</b> rules break within the "
        "latest " +
        window + ":<ul>";
    // There is no increment here because the inner loop moves i on. It runs at least once, since c
    // was taken from alarm i itself, so the outer loop makes progress.
    for (size_t i = 0; i < r.alarms.size();) {
        const Chart& c = r.charts[r.alarms[i].chart];
        std::string runs;
        unsigned rules = 0;
        // Collects the neighbouring alarms of the same chart. A figure gets a single line only if
        // its alarms stand together in r.alarms.
        for (; i < r.alarms.size() && &r.charts[r.alarms[i].chart] == &c; ++i) {
            const ChartPoint& p = c.points[r.alarms[i].point];
            runs += (runs.empty() ? "" : ", ") + std::to_string(r.runs[p.run].id);
            // The masks are merged: run 7 breaking rule 1 (mask 1) and run 9 breaking rule 3 (mask
            // 4) give 5, shown as "rule 1, 3 (runs 7, 9)". The line does not say which run broke
            // which rule.
            rules |= p.rules;
        }
        // The link target must match the heading id that TrendPage gives each chart.
        s += std::string("<li><a href=\"#figure-") + kFigureNames[c.figure] + "\">" +
             kFigureNames[c.figure] + "</a>: " + RuleText(rules) + " (runs " + runs + ")</li>";
    }
    return s + "</ul></div>";
}

}  // namespace

// Puts the parts together in reading order, alarms first. Each helper returns finished HTML and
// must be added as it is, while plain text goes through HtmlText exactly once.
std::string TrendPage(const TrendResult& r) {
    const TrendFilter& f = r.options.filter;
    // `chosen` is kept as plain text, filter values included, and is escaped as a whole where it
    // is inserted; escaping a part here would escape it twice.
    std::string chosen = CountOf(r.runs.size(), "run");
    if (!f.from.empty()) chosen += " from " + f.from;
    if (!f.to.empty()) chosen += " to " + f.to;
    if (!f.station.empty()) chosen += ", station " + f.station;
    if (!f.labelPattern.empty()) chosen += ", units " + f.labelPattern;
    // The policy allows inline styles and nothing else, so a script, an image or a linked style
    // sheet added to the page would be blocked by the browser.
    std::string s =
        "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
        "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src "
        "'unsafe-inline'\"><title>y16index trend: " +
        HtmlText(r.database) + "</title><style>" + kStyle +
        "</style></head><body><h1>y16index trend</h1><p class=\"sub\">" + HtmlText(r.database) +
        ": " + HtmlText(chosen) + "<br>y16index " + HtmlText(kVersion) + ", " +
        HtmlText(r.generated) + "</p>" + Alarms(r) + Yields(r) +
        "<h2>Figures</h2><p>Each run's mean of the figure over its frames. Rules: 1, one run "
        "beyond 3 sigma; 2, two of three beyond 2 sigma on one side; 3, four of five beyond 1 "
        "sigma on one side; 4, eight in a row on one side of the centre.</p>";
    // The heading ids are what the links in the alarm box point to. The chart needs r.runs because
    // its points hold only indexes into it.
    for (const Chart& c : r.charts)
        s += std::string("<h3 id=\"figure-") + kFigureNames[c.figure] + "\">" +
             kFigureNames[c.figure] + "</h3><div class=\"figure\">" + ChartSvg(c, r.runs) +
             ChartTable(c) + "</div>";
    return s + Worst(r) + "</body></html>\n";
}

}  // namespace y16tool
