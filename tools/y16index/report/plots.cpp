/*
 * Builds each plot as one string of SVG, appended in painting order, so that later marks lie over
 * earlier ones. Both plots first settle the value range, then ask for round ticks over it, then
 * map values to units through small lambdas that the bars, lines and labels share. The range must
 * be final before those lambdas are used. Labels are placed by an estimated text width, and the
 * text of limits is escaped before it enters the markup. No state outlives a call.
 */
#include "plots.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "text.h"

namespace y16tool {

std::string Number(double v, const char* format) {
    if (!std::isfinite(v)) return FormatDouble(v);
    char text[64];
    std::snprintf(text, sizeof text, format, v);
    return text;
}

namespace {

std::string Px(double v) { return Number(v, "%.2f"); }

// The labels' font is 11 px; a character is at most this wide, so that a
// label's room is known before the browser lays it out.
constexpr double kCharWidth = 6.6;

// Counts bytes, so an entity or a multi-byte character is taken as wider than it looks.
double TextWidth(const std::string& text) { return kCharWidth * static_cast<double>(text.size()); }

// A label centred on x where it fits within [0, width] with a margin for
// the glyphs' own, else pulled inside.
std::string Label(double x, double y, const std::string& text, double width,
                  const std::string& attributes = "") {
    const double half = TextWidth(text) / 2, margin = 2;
    const bool atStart = x - half < margin, atEnd = !atStart && x + half > width - margin;
    const char* anchor = atStart ? "start" : atEnd ? "end" : "middle";
    const double at = atStart ? margin : atEnd ? width - margin : x;
    return "<text x=\"" + Px(at) + "\" y=\"" + Px(y) + "\" text-anchor=\"" + anchor + "\"" +
           attributes + ">" + text + "</text>";
}

}  // namespace

std::string Ticks::Text(int64_t k) const {
    const double v = Value(k);
    if (v == 0) return "0";  // not "-0"
    // Beyond the digits a double holds exactly, fixed decimals would show noise.
    if (std::fabs(v) >= 1e15 || decimals > 15) return Number(v, "%.6g");
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, v);
    return text;
}

Ticks RoundTicks(double lo, double hi, int intervals, double minStep) {
    Ticks t;
    // `minStep` also keeps the logarithm finite when lo equals hi. For 0.12 to 0.31 in 4
    // intervals, raw is 0.0475, the power 0.01 and norm 4.75, so the step is 0.05 with 2 decimals,
    // and the ticks run from 2 to 7 steps, 0.10 to 0.35.
    const double raw = std::max((hi - lo) / intervals, minStep);
    int exponent = static_cast<int>(std::floor(std::log10(raw)));
    double power = std::pow(10.0, exponent);
    if (raw / power >= 10) power = std::pow(10.0, ++exponent);  // log10 rounded down
    const double norm = raw / power;
    int multiple = norm <= 1 ? 1 : norm <= 2 ? 2 : norm <= 5 ? 5 : 10;
    // Ten times a power is written as one of the next, so that no needless decimal is shown: a raw
    // step of 0.07 becomes 0.1 with 1 decimal, not 0.10 with 2.
    if (multiple == 10) multiple = 1, power = std::pow(10.0, ++exponent);
    t.step = multiple * power;
    t.decimals = std::max(0, -exponent);
    t.first = static_cast<int64_t>(std::floor(lo / t.step));
    t.last = static_cast<int64_t>(std::ceil(hi / t.step));
    // An axis of no length would make a caller that divides by it divide by zero. A range of 500
    // to 500 with step 1 gets the ticks 500 and 501.
    if (t.last == t.first) ++t.last;
    return t;
}

std::string Histogram(const Levels& levels, size_t count) {
    const bool trimmed = CutsAnything(count);
    const int lowEdge = trimmed ? levels.low : levels.min,
              highEdge = trimmed ? levels.high : levels.max;
    const int span = std::max(highEdge - lowEdge, 1);
    // A quarter of the span is shown beyond each edge, kept within 16 bits: edges 1000 and 3000
    // show 500 to 3500. There are never more bins than values shown, so a flat frame gets a single
    // bin.
    const int from = std::max(0, lowEdge - span / 4), to = std::min(65535, highEdge + span / 4);
    const int bins = std::min(200, to - from + 1);
    std::vector<uint64_t> counts(bins, 0);
    uint64_t below = 0, above = 0;
    for (int v = 0; v < 65536; ++v) {
        const uint32_t c = levels.histogram[v];
        if (v < from) below += c;
        else if (v > to) above += c;
        else
            counts[static_cast<size_t>(static_cast<int64_t>(v - from) * bins / (to - from + 1))] +=
                c;
    }
    const uint64_t top = std::max<uint64_t>(1, *std::max_element(counts.begin(), counts.end()));
    // Two rows of labels above the bars, so that the cut levels' never collide.
    const double w = 600, left = 10, barsTop = 32, bottom = 200;
    // Each value owns a slot one value wide, hence the + 1: `from` starts at 10 and the slot of
    // `to` ends at 590. Marks and ticks add 0.5 to stand in the middle of their slot.
    auto x = [&](double v) { return left + (v - from) / (to - from + 1) * (w - 2 * left); };
    std::string s = "<svg class=\"plot hist\" viewBox=\"0 0 600 236\"><path fill=\"#6b4c9a\" d=\"";
    for (int i = 0; i < bins; ++i) {
        if (counts[i] == 0) continue;
        // The added 1 gives a bin with a single sample a visible bar. With a top of 999, a count
        // of 9 reaches log 10 / log 1000, a third of the height.
        const double bh = std::log10(1.0 + counts[i]) / std::log10(1.0 + top) * (bottom - barsTop);
        const double x0 = x(from + static_cast<double>(i) * (to - from + 1) / bins);
        const double x1 = x(from + static_cast<double>(i + 1) * (to - from + 1) / bins);
        s += "M" + Px(x0) + " " + Px(bottom) + "H" + Px(x1) + "V" + Px(bottom - bh) + "H" + Px(x0) +
             "Z";
    }
    s += "\"/><line x1=\"10\" y1=\"200\" x2=\"590\" y2=\"200\" stroke=\"#555\"/>";
    auto mark = [&](int level, const char* name, double labelY) {
        const double px = x(level + 0.5);
        s += "<line x1=\"" + Px(px) + "\" y1=\"" + Px(labelY + 3) + "\" x2=\"" + Px(px) +
             "\" y2=\"200\" stroke=\"#d62f2f\" stroke-width=\"1.5\"/>";
        s += Label(px, labelY, std::string(name) + " " + std::to_string(level), w,
                   " fill=\"#d62f2f\"");
    };
    if (trimmed) {
        mark(levels.low, "low cut", 11);
        mark(levels.high, "high cut", 24);
    }
    const Ticks ticks = RoundTicks(from, to, 6, 1);
    for (int64_t k = ticks.first; k <= ticks.last; ++k) {
        const double v = ticks.Value(k);
        // The ticks cover the range from outside, so the outermost ones may lie beyond it.
        if (v < from || v > to) continue;
        s += "<line x1=\"" + Px(x(v + 0.5)) + "\" y1=\"200\" x2=\"" + Px(x(v + 0.5)) +
             "\" y2=\"204\" stroke=\"#555\"/>" + Label(x(v + 0.5), 216, ticks.Text(k), w);
    }
    s += Label(300, 232,
               "sample value (counts on a log scale; " + std::to_string(below) + " below, " +
                   std::to_string(above) + " above the range shown)",
               w) +
         "</svg>";
    return s;
}

std::string SeriesPlot(size_t figure, const ColumnSummary& summary, const SeriesMarks& marks) {
    const std::vector<Column>& columns = summary.Columns();
    const double n = static_cast<double>(summary.Frames());
    const uint64_t per = summary.FramesPerColumn();
    double lo = INFINITY, hi = -INFINITY;
    for (const Column& c : columns)
        if (c.min[figure] <= c.max[figure])
            lo = std::min(lo, c.min[figure]), hi = std::max(hi, c.max[figure]);
    std::string s = "<figure class=\"series\"><figcaption>" + std::string(kFigureNames[figure]) +
                    "</figcaption>";
    if (!(lo <= hi))
        return s +
               "<svg class=\"plot\" viewBox=\"0 0 300 40\"><text x=\"150\" y=\"24\" "
               "text-anchor=\"middle\">no finite values</text></svg></figure>";
    // Equal values need an axis with some height: a constant 50 is shown on 49.5 to 50.5, and a
    // constant 0 on -1 to 1.
    if (lo == hi) {
        const double pad = lo == 0 ? 1 : std::fabs(lo) * 0.01;
        lo -= pad, hi += pad;
    }
    // A limit far from the values would squash them into a line: only those
    // within a span of the values widen the axis; the others are named.
    std::vector<const Limit*> drawn, beyond;
    {
        // The span is taken before any limit widens the axis, so the order of the limits does not
        // matter. For values from 10 to 12, a limit of 13.5 is drawn and raises hi to 13.5, while
        // one of 20 is only named.
        const double span = hi - lo;
        for (const Limit* limit : marks.limits)
            (limit->value >= lo - span && limit->value <= hi + span ? drawn : beyond)
                .push_back(limit);
        for (const Limit* limit : drawn)
            lo = std::min(lo, limit->value), hi = std::max(hi, limit->value);
    }
    const Ticks y = RoundTicks(lo, hi, 4);
    const double axisLo = y.Value(y.first), axisHi = y.Value(y.last);
    size_t labelChars = 0;
    for (int64_t k = y.first; k <= y.last; ++k) labelChars = std::max(labelChars, y.Text(k).size());
    // The floor of 1 gives a run of a single frame a range to put ticks on; steps are whole
    // frames.
    const Ticks x = RoundTicks(0, std::max(1.0, n - 1), 8, 1);
    const std::string lastFrame = std::to_string(summary.Frames() - 1);
    // The labels set the margins, so that none is clipped.
    const double left = 10 + kCharWidth * static_cast<double>(labelChars);
    const double plotWidth = static_cast<double>(kPlotColumns);
    // Half the last frame's number may hang over the right edge, where its tick can stand.
    const double right = left + plotWidth, width = right + 4 + TextWidth(lastFrame) / 2;
    const double top = 10, bottom = 120, height = 148;
    // All n frames share the width, so in a run of 2000 frames, frame 500 starts 250 units from
    // the left.
    auto edge = [&](double frame) { return left + frame / n * plotWidth; };  // a frame's left edge
    auto centre = [&](double frame) { return edge(frame + 0.5); };
    auto py = [&](double v) { return bottom - (v - axisLo) / (axisHi - axisLo) * (bottom - top); };
    s += "<svg class=\"plot\" viewBox=\"0 0 " + Number(width, "%.0f") + " " +
         Number(height, "%.0f") + "\" style=\"max-width:" + Number(width, "%.0f") + "px\">";
    for (int64_t k = y.first; k <= y.last; ++k) {
        const std::string at = Px(py(y.Value(k)));
        s += "<line x1=\"" + Px(left) + "\" y1=\"" + at + "\" x2=\"" + Px(right) + "\" y2=\"" + at +
             "\" stroke=\"#e4e4e4\"/><text x=\"" + Px(left - 4) + "\" y=\"" +
             Px(py(y.Value(k)) + 4) + "\" text-anchor=\"end\" class=\"ytick\">" + y.Text(k) +
             "</text>";
    }
    s += "<rect x=\"" + Px(left) + "\" y=\"" + Px(top) + "\" width=\"" + Px(plotWidth) +
         "\" height=\"" + Px(bottom - top) + "\" fill=\"none\" stroke=\"#bbb\"/>";
    for (int64_t k = x.first; k <= x.last; ++k) {
        const double frame = x.Value(k);
        if (frame < 0 || frame > n - 1) continue;
        s += "<line x1=\"" + Px(centre(frame)) + "\" y1=\"" + Px(bottom) + "\" x2=\"" +
             Px(centre(frame)) + "\" y2=\"" + Px(bottom + 3) + "\" stroke=\"#555\"/>" +
             Label(centre(frame), 142, x.Text(k), width, " class=\"xtick\"");
    }
    // Where each input begins, numbered where there is room.
    double lastLabel = -INFINITY;
    // A run of one input has no boundaries to show. The first input gets a number but no line,
    // since the plot's own edge is there.
    for (size_t k = 0; k < marks.starts.size() && marks.starts.size() > 1; ++k) {
        const double at = edge(static_cast<double>(marks.starts[k]));
        if (k > 0)
            s += "<line x1=\"" + Px(at) + "\" y1=\"" + Px(top) + "\" x2=\"" + Px(at) + "\" y2=\"" +
                 Px(bottom) + "\" stroke=\"#999\" stroke-dasharray=\"3 2\"/>";
        const std::string number = std::to_string(k + 1);
        // Compares with the last number written, not the last boundary, so that a crowd of short
        // inputs thins out to readable numbers. Inputs starting at the same frame get only the
        // first one's number.
        if (at - lastLabel < TextWidth(number) + 6 || at + TextWidth(number) + 2 > right) continue;
        s += "<text x=\"" + Px(at + 2) + "\" y=\"" + Px(top + 10) + "\" fill=\"#777\">" + number +
             "</text>";
        lastLabel = at;
    }
    for (const Limit* limit : drawn) {
        const std::string at = Px(py(limit->value));
        s += "<line class=\"limit\" x1=\"" + Px(left) + "\" y1=\"" + at + "\" x2=\"" + Px(right) +
             "\" y2=\"" + at + "\" stroke=\"#d62f2f\" stroke-dasharray=\"5 3\"><title>" +
             HtmlText(limit->Name()) + "</title></line>";
    }
    for (size_t k = 0; k < beyond.size(); ++k) {
        const Limit& limit = *beyond[k];
        s += "<text class=\"limit\" x=\"" + Px(right - 4) + "\" y=\"" +
             Px(limit.value > hi ? top + 11 + 12 * k : bottom - 4 - 12 * k) +
             "\" text-anchor=\"end\" fill=\"#d62f2f\">limit " + (limit.isMax ? "&le; " : "&ge; ") +
             HtmlText(limit.valueText) + (limit.value > hi ? " above" : " below") + "</text>";
    }
    // The values: a line through each frame while a column is one frame, and
    // each column's range once it holds more.
    const double columnWidth = static_cast<double>(per) / n * plotWidth;
    std::string d;
    // Whether the line can go on from the column before. A column without values lifts the pen, so
    // the line breaks there instead of bridging the gap.
    bool pen = false;
    for (size_t k = 0; k < columns.size(); ++k) {
        const Column& c = columns[k];
        if (!(c.min[figure] <= c.max[figure])) {
            pen = false;
            continue;
        }
        const double first = static_cast<double>(k * per);
        // The last column may hold fewer frames: with 10 frames at 4 a column, the third starts at
        // 8, holds 2 and is centred on the edge of frame 9.
        const double count = std::min(static_cast<double>(per), n - first);
        if (per == 1) {
            d += (pen ? "L" : "M") + Px(centre(first)) + " " + Px(py(c.min[figure]));
            pen = true;
        } else {
            // SVG's y grows downwards, so the maximum gives the smaller coordinate.
            double y0 = py(c.max[figure]), y1 = py(c.min[figure]);
            if (y1 - y0 < 1) {  // a column of (nearly) equal values still shows
                const double middle = (y0 + y1) / 2;
                y0 = middle - 0.5, y1 = middle + 0.5;
            }
            d += "M" + Px(edge(first + count / 2)) + " " + Px(y0) + "V" + Px(y1);
        }
    }
    s += per == 1 ? "<path fill=\"none\" stroke=\"#3b4cc0\" stroke-width=\"1.5\" "
                    "stroke-linecap=\"round\" stroke-linejoin=\"round\" d=\"" +
                        d + "\"/>"
                  : "<path fill=\"none\" stroke=\"#3b4cc0\" stroke-width=\"" +
                        Px(std::max(1.0, columnWidth)) + "\" d=\"" + d + "\"/>";
    // Every column with a failing frame, red where it failed a limit on this figure.
    const double markWidth = std::max(2.0, std::min(columnWidth, 8.0));
    for (size_t k = 0; k < columns.size(); ++k) {
        const Column& c = columns[k];
        if (c.failed == 0) continue;
        const uint64_t first = k * per;
        const uint64_t last = std::min<uint64_t>(first + per, summary.Frames()) - 1;
        const double count = static_cast<double>(last - first + 1);
        const std::string frames =
            first == last ? "frame " + std::to_string(first)
                          : "frames " + std::to_string(first) + " to " + std::to_string(last);
        s += "<rect class=\"failmark\" x=\"" +
             Px(edge(static_cast<double>(first) + count / 2) - markWidth / 2) + "\" y=\"" +
             Px(bottom + 4) + "\" width=\"" + Px(markWidth) + "\" height=\"6\" fill=\"" +
             (c.failedOn[figure] ? "#d62f2f" : "#f0a8a8") + "\"><title>" + frames + ": " +
             std::to_string(c.failed) + " failed, " + std::to_string(c.failedOn[figure]) + " on " +
             kFigureNames[figure] + "</title></rect>";
    }
    // A value that is not finite has no height on the axis, so no circle is drawn.
    if (marks.shown < summary.Frames() && std::isfinite(marks.shownValue))
        s += "<circle cx=\"" + Px(centre(static_cast<double>(marks.shown))) + "\" cy=\"" +
             Px(py(marks.shownValue)) +
             "\" r=\"4\" fill=\"none\" stroke=\"#111\" stroke-width=\"1.5\"><title>frame " +
             std::to_string(marks.shown) + ", shown above: " + FormatDouble(marks.shownValue) +
             "</title></circle>";
    return s + "</svg></figure>";
}

}  // namespace y16tool
