/*
 * Builds SVG markup by appending to a string. Each plot first settles the range of values it
 * covers, then defines small lambdas that map values to view-box units, then adds shapes and
 * labels in paint order, later ones lying on top. SVG's y grows downwards, so heights are
 * subtracted from `bottom`. Some of the layout constants appear again as literals in the markup,
 * such as the base line at 190 or the 238 by 102 box, and must change together with them.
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

// Axis values in full: enough digits that a drift of a count in a level of
// tens of thousands still shows.
std::string AxisValue(double v) { return Number(v, "%.10g"); }

}  // namespace

std::string Histogram(const Levels& levels, size_t count) {
    const bool trimmed = CutsAnything(count);
    const int lowEdge = trimmed ? levels.low : levels.min,
              highEdge = trimmed ? levels.high : levels.max;
    const int span = std::max(highEdge - lowEdge, 1);
    // A quarter of the span is added on each side, within the 16-bit range. Edges 1000 and 3000
    // show 500 to 3500, which is 3001 levels in 200 bins. A flat frame has span 1, a margin of 0
    // and a single bin.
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
    // At least 1, so that the logarithm dividing the bar heights is not zero.
    const uint64_t top = std::max<uint64_t>(1, *std::max_element(counts.begin(), counts.end()));
    const double w = 600, left = 10, bottom = 190;
    // Each level is one unit wide: `from` starts at 10 and the end of `to` falls on 590. The marks
    // below add 0.5 to stand in the middle of their level.
    auto x = [&](double v) { return left + (v - from) / (to - from + 1) * (w - 2 * left); };
    std::string s = "<svg class=\"plot\" viewBox=\"0 0 600 220\"><path fill=\"#6b4c9a\" d=\"";
    for (int i = 0; i < bins; ++i) {
        if (counts[i] == 0) continue;
        // The 1 added to both counts maps an empty bin to height 0 and the fullest to 170. Against
        // a top of 999, a single sample still gets 0.301 / 3 * 170, about 17 units, where a linear
        // scale would give 0.17.
        const double bh = std::log10(1.0 + counts[i]) / std::log10(1.0 + top) * (bottom - 20);
        const double x0 = x(from + static_cast<double>(i) * (to - from + 1) / bins);
        const double x1 = x(from + static_cast<double>(i + 1) * (to - from + 1) / bins);
        s += "M" + Number(x0, "%.2f") + " " + Number(bottom, "%.2f") + "H" + Number(x1, "%.2f") +
             "V" + Number(bottom - bh, "%.2f") + "H" + Number(x0, "%.2f") + "Z";
    }
    s += "\"/><line x1=\"10\" y1=\"190\" x2=\"590\" y2=\"190\" stroke=\"#555\"/>";
    auto mark = [&](int level, const char* name, const char* anchor) {
        const std::string px = Number(x(level + 0.5), "%.2f");
        s += "<line x1=\"" + px + "\" y1=\"14\" x2=\"" + px +
             "\" y2=\"190\" stroke=\"#d62f2f\" stroke-width=\"1.5\"/>";
        s += "<text x=\"" + px + "\" y=\"11\" text-anchor=\"" + anchor + "\" fill=\"#d62f2f\">" +
             name + " " + std::to_string(level) + "</text>";
    };
    // The low label ends at its line and the high one starts at its own, so the two texts run
    // apart even when the cuts are close.
    if (trimmed) {
        mark(levels.low, "low cut", "end");
        mark(levels.high, "high cut", "start");
    }
    s += "<text x=\"10\" y=\"208\">" + std::to_string(from) +
         "</text><text x=\"590\" y=\"208\" text-anchor=\"end\">" + std::to_string(to) +
         "</text><text x=\"300\" y=\"208\" text-anchor=\"middle\">sample value (counts on a log "
         "scale; " +
         std::to_string(below) + " below, " + std::to_string(above) +
         " above the range shown)</text></svg>";
    return s;
}

// One figure against the frame index of the run. `starts` holds the index of
// each input's first frame, drawn as a boundary with the input's number.
// The limits set on the figure are drawn as red dashed lines.
std::string SeriesPlot(const char* name, const std::vector<double>& values, size_t shown,
                       const std::vector<size_t>& starts, const std::vector<double>& limits) {
    // Starting from an inverted range, lo <= hi holds only once a finite value has been seen.
    double lo = INFINITY, hi = -INFINITY;
    for (const double v : values)
        if (std::isfinite(v)) lo = std::min(lo, v), hi = std::max(hi, v);
    // Limits widen the axis so that their lines fall inside the box, but only if there is data: on
    // their own they would make the range look valid and bypass the "no finite values" text.
    if (lo <= hi)
        for (const double v : limits) lo = std::min(lo, v), hi = std::max(hi, v);
    std::string s = "<figure class=\"series\"><figcaption>" + std::string(name) + "</figcaption>";
    if (!(lo <= hi))
        return s +
               "<svg class=\"plot\" viewBox=\"0 0 300 130\"><text x=\"150\" y=\"65\" "
               "text-anchor=\"middle\">"
               "no finite values</text></svg></figure>";
    // A flat series would make py divide by zero. For a constant 5 the axis runs from 4 to 6 and
    // the line lies at mid-height.
    if (lo == hi) lo -= 1, hi += 1;
    const std::string hiText = AxisValue(hi), loText = AxisValue(lo);
    // The labels set the left margin, so that none is clipped.
    const double left = 12 + 6.2 * static_cast<double>(std::max(hiText.size(), loText.size()));
    const double right = left + 238, top = 8, bottom = 110, width = right + 8;
    // At least one value is finite by now, so n - 1 cannot wrap around. A single frame is placed
    // in the middle of the box, since px would otherwise divide by zero.
    const size_t n = values.size();
    auto px = [&](double i) {
        return left + (n > 1 ? i / static_cast<double>(n - 1) : 0.5) * (right - left);
    };
    auto py = [&](double v) { return bottom - (v - lo) / (hi - lo) * (bottom - top); };
    s += "<svg class=\"plot\" viewBox=\"0 0 " + Number(width, "%.0f") +
         " 130\" style=\"max-width:" + Number(width, "%.0f") + "px\"><rect x=\"" +
         Number(left, "%.2f") +
         "\" y=\"8\" width=\"238\" height=\"102\" fill=\"none\" stroke=\"#bbb\"/>";
    // The first input has no boundary before it. For starts 0 and 40 the line is drawn at 39.5,
    // between the last frame of one input and the first of the next.
    for (size_t k = 1; k < starts.size(); ++k) {
        const std::string x = Number(px(static_cast<double>(starts[k]) - 0.5), "%.2f");
        s += "<line x1=\"" + x + "\" y1=\"8\" x2=\"" + x +
             "\" y2=\"110\" stroke=\"#999\" stroke-dasharray=\"3 2\"/>";
    }
    for (size_t k = 0; k < starts.size() && starts.size() > 1; ++k)
        s += "<text x=\"" + Number(px(static_cast<double>(starts[k])) + 2, "%.2f") +
             "\" y=\"19\" fill=\"#777\">" + std::to_string(k + 1) + "</text>";
    for (const double v : limits) {
        const std::string y = Number(py(v), "%.2f");
        s += "<line class=\"limit\" x1=\"" + Number(left, "%.2f") + "\" y1=\"" + y + "\" x2=\"" +
             Number(right, "%.2f") + "\" y2=\"" + y +
             "\" stroke=\"#d62f2f\" stroke-dasharray=\"5 3\"/>";
    }
    s += "<path fill=\"none\" stroke=\"#3b4cc0\" stroke-width=\"1.5\" d=\"";
    // A non-finite value lifts the pen, leaving a gap instead of a line across it: 1, NaN, 3, 4
    // becomes a move to frame 0, a move to frame 2 and a line to frame 3.
    bool pen = false;
    for (size_t i = 0; i < n; ++i) {
        if (!std::isfinite(values[i])) {
            pen = false;
            continue;
        }
        s += (pen ? "L" : "M") + Number(px(static_cast<double>(i)), "%.2f") + " " +
             Number(py(values[i]), "%.2f");
        pen = true;
    }
    s += "\"/>";
    // The dot marks the shown frame, and is left out if that index is past the end or its value
    // has no place on the axis.
    if (shown < n && std::isfinite(values[shown]))
        s += "<circle cx=\"" + Number(px(static_cast<double>(shown)), "%.2f") + "\" cy=\"" +
             Number(py(values[shown]), "%.2f") + "\" r=\"3.5\" fill=\"#d62f2f\"/>";
    const std::string labelX = Number(left - 4, "%.2f");
    s += "<text x=\"" + labelX + "\" y=\"14\" text-anchor=\"end\">" + hiText + "</text><text x=\"" +
         labelX + "\" y=\"110\" text-anchor=\"end\">" + loText + "</text><text x=\"" +
         Number(left, "%.2f") + "\" y=\"125\">0</text><text x=\"" + Number(right, "%.2f") +
         "\" y=\"125\" text-anchor=\"end\">" + std::to_string(n - 1) + "</text><text x=\"" +
         Number((left + right) / 2, "%.2f") +
         "\" y=\"125\" text-anchor=\"middle\">frame of the run</text></svg></figure>";
    return s;
}
}  // namespace y16tool
