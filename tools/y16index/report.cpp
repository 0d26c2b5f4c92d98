/*
 * Collects the figures of a run and writes them as one self-contained HTML page. Add is called
 * once per frame, in run order: it keeps the figures of every frame but the pixels of only a few,
 * starting with the shown frame. Finish checks that the shown frame was reached, lets Page build
 * the whole text in memory and then writes it. The free functions above the class each return a
 * piece of markup, while the class's own sections mostly append to the string that Page passes
 * along. Frame positions are counted from 0 over the whole run, not per input.
 */
#include "report.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "image.h"
#include "levels.h"
#include "report_assets.h"

namespace {

// Both kinds of quote are replaced as well, so the result fits in quoted attributes as well as in
// text. Apply it once only: a second pass would turn "&lt;" into "&amp;lt;".
std::string Html(const std::string& s) {
    std::string out;
    for (const char c : s) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#39;"; break;
            default: out += c;
        }
    }
    return out;
}

// The format must take exactly one double. Infinities and NaN bypass it and go to FormatDouble, so
// the format has no effect on them.
std::string Num(double v, const char* format = "%.6g") {
    if (!std::isfinite(v)) return FormatDouble(v);
    char text[64];
    std::snprintf(text, sizeof text, format, v);
    return text;
}

std::string RectText(const Rect& r) {
    return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
           std::to_string(r.bottom);
}

// Frames of fewer than 1,000 samples cut nothing (their cut levels are 0 and
// 65535), so they are stretched between their own minimum and maximum.
bool Trimmed(size_t count) { return count / 1000 > 0; }

struct Stretch {
    uint16_t low, high;
};

// Picks the two levels that get the ends of the palette. A frame of 640x480 has 307200 samples and
// uses the cut levels; one of 30x30 has 900 and uses its minimum and maximum. The picture, its
// caption and the page's data all take the pair from here, so they agree.
Stretch StretchOf(const Levels& levels, size_t count) {
    return Trimmed(count) ? Stretch{levels.low, levels.high} : Stretch{levels.min, levels.max};
}

std::string FrameFigure(const ShownFrame& f, const Levels& levels) {
    const auto [low, high] = StretchOf(levels, f.samples.size());
    const std::vector<Rgb> palette = Palette();
    const std::vector<unsigned char> png =
        EncodePng(Colourise(f.samples.data(), f.width, f.height, low, high, palette), f.width, f.height);
    // Whole-number zoom keeps pixels square and sharp; small frames get bigger.
    const int32_t scale = std::max(1, std::min({32, 768 / f.width, 576 / f.height}));
    // A 160x120 frame gets the smallest of 32, 4 and 4, so it is shown at 640x480. For a frame
    // wider than 768 or taller than 576 the division gives 0, which is raised to 1. The PNG itself
    // keeps one pixel per sample; only the displayed size is multiplied.
    std::string s = "<figure><div class=\"frame\"><img id=\"y16-image\" alt=\"frame\" width=\"" + std::to_string(f.width * scale) +
                    "\" height=\"" + std::to_string(f.height * scale) + "\" src=\"data:image/png;base64," +
                    Base64(png) + "\">";
    // The viewBox is measured in samples, so the rectangles are drawn with their own coordinates
    // whatever the zoom, and the overlay still fits when the browser shrinks the image.
    s += "<svg id=\"y16-overlay\" viewBox=\"0 0 " + std::to_string(f.width) + " " + std::to_string(f.height) +
         "\" preserveAspectRatio=\"none\">";
    // Also in samples, hence the division by the scale. With 120 rows at scale 4 the choice is
    // between 5 and 3.5, so the text is 5 units high, or 20 px at full size.
    const double label = std::max(f.height / 24.0, 14.0 / scale);  // at least 14 px on screen
    // Width is right minus left and height is bottom minus top, so the right and bottom edges are
    // exclusive. The first letter of the name decides the ids, so any name not starting with A
    // would share those of B.
    auto box = [&](const Rect& r, const char* name, const char* colour) {
        const std::string id = name[0] == 'A' ? "a" : "b";
        s += "<rect id=\"y16-rect-" + id + "\" x=\"" + std::to_string(r.left) + "\" y=\"" + std::to_string(r.top) + "\" width=\"" +
             std::to_string(r.right - r.left) + "\" height=\"" + std::to_string(r.bottom - r.top) +
             "\" fill=\"none\" stroke=\"" + colour + "\" stroke-width=\"2\" vector-effect=\"non-scaling-stroke\"/>";
        s += "<text id=\"y16-label-" + id + "\" x=\"" + std::to_string(r.left) + "\" y=\"" + Num(r.top + label) + "\" dx=\"" +
             Num(3.0 / scale) + "\" font-size=\"" +
             Num(label) + "\" fill=\"" + colour + "\">" + name + "</text>";
    };
    box(f.a, "A", "#3df5ff");
    box(f.b, "B", "#7dff6a");
    s += "</svg></div>";
    // The colour bar, with the cut levels at its ends.
    s += "<div class=\"bar\">";
    // Every fourth palette entry makes 64 stripes, the last from entry 252. The buffer holds
    // exactly a hash, six hex digits and the terminator.
    for (int i = 0; i < 256; i += 4) {
        char colour[8];
        std::snprintf(colour, sizeof colour, "#%02x%02x%02x", palette[i][0], palette[i][1], palette[i][2]);
        s += std::string("<i style=\"background:") + colour + "\"></i>";
    }
    s += "</div><figcaption><span>" + std::to_string(low) + "</span> " + std::to_string(f.width) + "x" +
         std::to_string(f.height) + (Trimmed(f.samples.size()) ? ", stretched between the cut levels" : ", stretched between its minimum and maximum") +
         " <span>" + std::to_string(high) + "</span></figcaption></figure>";
    return s;
}

// Draws the counts around the stretched range with a margin of a quarter of its span on each side,
// and states how many samples fall outside. For edges 1000 and 1400 the span is 400, so the plot
// runs from 900 to 1500. The range is clipped to 0 and 65535.
std::string Histogram(const Levels& levels, size_t count) {
    const bool trimmed = Trimmed(count);
    const int lowEdge = trimmed ? levels.low : levels.min, highEdge = trimmed ? levels.high : levels.max;
    const int span = std::max(highEdge - lowEdge, 1);
    const int from = std::max(0, lowEdge - span / 4), to = std::min(65535, highEdge + span / 4);
    // Never more bins than values, so each bin covers at least one value and narrow ranges show no
    // artificial gaps. The range 900 to 1500 has 601 values and gets 200 bins; a frame of one
    // single value gets one bin.
    const int bins = std::min(200, to - from + 1);
    std::vector<uint64_t> counts(bins, 0);
    uint64_t below = 0, above = 0;
    for (int v = 0; v < 65536; ++v) {
        const uint32_t c = levels.histogram[v];
        // Scaling by bins over the number of values keeps the index below bins: in the range 900
        // to 1500, value 1500 gives 600 * 200 / 601 = 199, the last one. The product is taken in
        // 64 bits before the division.
        if (v < from) below += c;
        else if (v > to) above += c;
        else counts[static_cast<size_t>(static_cast<int64_t>(v - from) * bins / (to - from + 1))] += c;
    }
    // At least 1, so the logarithm that the bar heights are divided by is never 0, even when all
    // counts shown are.
    const uint64_t top = std::max<uint64_t>(1, *std::max_element(counts.begin(), counts.end()));
    const double w = 600, left = 10, bottom = 190;
    // Each value owns a strip: `from` starts at 10 and the strip of `to` ends at 590. This is why
    // the divisor has the extra 1, and why the marks below add 0.5 to reach the middle of a strip.
    auto x = [&](double v) { return left + (v - from) / (to - from + 1) * (w - 2 * left); };
    std::string s = "<svg class=\"plot\" viewBox=\"0 0 600 220\"><path fill=\"#6b4c9a\" d=\"";
    for (int i = 0; i < bins; ++i) {
        if (counts[i] == 0) continue;
        // Adding 1 before the logarithm keeps a single sample visible. With a top count of 999, a
        // count of 1 is about 17 units high, where a linear scale would give 0.17. The fullest bin
        // reaches 170 units, up to y 20, which leaves room for the labels of the marks.
        const double bh = std::log10(1.0 + counts[i]) / std::log10(1.0 + top) * (bottom - 20);
        const double x0 = x(from + static_cast<double>(i) * (to - from + 1) / bins);
        const double x1 = x(from + static_cast<double>(i + 1) * (to - from + 1) / bins);
        s += "M" + Num(x0, "%.2f") + " " + Num(bottom, "%.2f") + "H" + Num(x1, "%.2f") + "V" +
             Num(bottom - bh, "%.2f") + "H" + Num(x0, "%.2f") + "Z";
    }
    s += "\"/><line x1=\"10\" y1=\"190\" x2=\"590\" y2=\"190\" stroke=\"#555\"/>";
    auto mark = [&](int level, const char* name, const char* anchor) {
        const std::string px = Num(x(level + 0.5), "%.2f");
        s += "<line x1=\"" + px + "\" y1=\"14\" x2=\"" + px + "\" y2=\"190\" stroke=\"#d62f2f\" stroke-width=\"1.5\"/>";
        s += "<text x=\"" + px + "\" y=\"11\" text-anchor=\"" + anchor + "\" fill=\"#d62f2f\">" + name + " " +
             std::to_string(level) + "</text>";
    };
    if (trimmed) {
        // The low label ends at its line and the high one starts at its line, so the two texts run
        // apart even when the levels are close.
        mark(levels.low, "low cut", "end");
        mark(levels.high, "high cut", "start");
    }
    s += "<text x=\"10\" y=\"208\">" + std::to_string(from) + "</text><text x=\"590\" y=\"208\" text-anchor=\"end\">" +
         std::to_string(to) + "</text><text x=\"300\" y=\"208\" text-anchor=\"middle\">sample value (counts on a log scale; " +
         std::to_string(below) + " below, " + std::to_string(above) + " above the range shown)</text></svg>";
    return s;
}

// Axis values in full: enough digits that a drift of a count in a level of
// tens of thousands still shows.
std::string AxisValue(double v) { return Num(v, "%.10g"); }

// One figure against the frame index of the run. `starts` holds the index of
// each input's first frame, drawn as a boundary with the input's number.
// The limits set on the figure are drawn as red dashed lines.
std::string SeriesPlot(const char* name, const std::vector<double>& values, size_t shown,
                       const std::vector<size_t>& starts, const std::vector<double>& limits) {
    // Starting from the infinities makes lo greater than hi until a finite value is seen, and the
    // checks below use that as the sign of an empty plot. Limits widen the range only after that,
    // so they stay visible beside the data but never make a plot on their own.
    double lo = INFINITY, hi = -INFINITY;
    for (const double v : values)
        if (std::isfinite(v)) lo = std::min(lo, v), hi = std::max(hi, v);
    if (lo <= hi)
        for (const double v : limits) lo = std::min(lo, v), hi = std::max(hi, v);
    std::string s = "<figure class=\"series\"><figcaption>" + std::string(name) + "</figcaption>";
    if (!(lo <= hi))
        return s + "<svg class=\"plot\" viewBox=\"0 0 300 130\"><text x=\"150\" y=\"65\" text-anchor=\"middle\">"
                   "no finite values</text></svg></figure>";
    // A flat series has no height to divide by. For a constant 5 the axis becomes 4 to 6 and the
    // line runs through the middle, at y 59.
    if (lo == hi) lo -= 1, hi += 1;
    const std::string hiText = AxisValue(hi), loText = AxisValue(lo);
    // The labels set the left margin, so that none is clipped.
    const double left = 12 + 6.2 * static_cast<double>(std::max(hiText.size(), loText.size()));
    // The plot area is fixed at 238 by 102 and only its left edge moves. The numbers 8, 238, 102
    // and 110 are written out again in the markup below and must change together with these.
    const double right = left + 238, top = 8, bottom = 110, width = right + 8;
    const size_t n = values.size();
    // A single frame would divide by zero here, so it is placed in the middle instead. With 11
    // frames, frame 5 is also in the middle.
    auto px = [&](double i) { return left + (n > 1 ? i / static_cast<double>(n - 1) : 0.5) * (right - left); };
    auto py = [&](double v) { return bottom - (v - lo) / (hi - lo) * (bottom - top); };
    s += "<svg class=\"plot\" viewBox=\"0 0 " + Num(width, "%.0f") + " 130\" style=\"max-width:" +
         Num(width, "%.0f") + "px\"><rect x=\"" + Num(left, "%.2f") +
         "\" y=\"8\" width=\"238\" height=\"102\" fill=\"none\" stroke=\"#bbb\"/>";
    // Starts at 1 because the first input needs no boundary. Half a frame is taken off so that the
    // line falls between two inputs: one starting at frame 10 is drawn at 9.5.
    for (size_t k = 1; k < starts.size(); ++k) {
        const std::string x = Num(px(static_cast<double>(starts[k]) - 0.5), "%.2f");
        s += "<line x1=\"" + x + "\" y1=\"8\" x2=\"" + x + "\" y2=\"110\" stroke=\"#999\" stroke-dasharray=\"3 2\"/>";
    }
    for (size_t k = 0; k < starts.size() && starts.size() > 1; ++k)
        s += "<text x=\"" + Num(px(static_cast<double>(starts[k])) + 2, "%.2f") + "\" y=\"19\" fill=\"#777\">" +
             std::to_string(k + 1) + "</text>";
    for (const double v : limits) {
        const std::string y = Num(py(v), "%.2f");
        s += "<line class=\"limit\" x1=\"" + Num(left, "%.2f") + "\" y1=\"" + y + "\" x2=\"" + Num(right, "%.2f") +
             "\" y2=\"" + y + "\" stroke=\"#d62f2f\" stroke-dasharray=\"5 3\"/>";
    }
    s += "<path fill=\"none\" stroke=\"#3b4cc0\" stroke-width=\"1.5\" d=\"";
    // Tells whether the next point continues a line. A value that is not finite lifts the pen, so
    // the curve breaks there and begins again with a move, instead of bridging the gap as if the
    // figure had been measured.
    bool pen = false;
    for (size_t i = 0; i < n; ++i) {
        if (!std::isfinite(values[i])) {
            pen = false;
            continue;
        }
        s += (pen ? "L" : "M") + Num(px(static_cast<double>(i)), "%.2f") + " " + Num(py(values[i]), "%.2f");
        pen = true;
    }
    s += "\"/>";
    // The dot marks the frame shown at the top of the page; it is left out when that frame's
    // figure is not finite.
    if (shown < n && std::isfinite(values[shown]))
        s += "<circle cx=\"" + Num(px(static_cast<double>(shown)), "%.2f") + "\" cy=\"" + Num(py(values[shown]), "%.2f") +
             "\" r=\"3.5\" fill=\"#d62f2f\"/>";
    const std::string labelX = Num(left - 4, "%.2f");
    s += "<text x=\"" + labelX + "\" y=\"14\" text-anchor=\"end\">" + hiText + "</text><text x=\"" + labelX +
         "\" y=\"110\" text-anchor=\"end\">" + loText + "</text><text x=\"" + Num(left, "%.2f") +
         "\" y=\"125\">0</text><text x=\"" + Num(right, "%.2f") + "\" y=\"125\" text-anchor=\"end\">" +
         std::to_string(n - 1) + "</text><text x=\"" + Num((left + right) / 2, "%.2f") +
         "\" y=\"125\" text-anchor=\"middle\">frame of the run</text></svg></figure>";
    return s;
}

const char* const kStyle =
    "body{font:14px/1.4 system-ui,sans-serif;margin:24px;color:#222;background:#fafafa}"
    "h1{font-size:20px;margin:0 0 4px}h2{font-size:16px;margin:20px 0 8px}.sub{color:#555;margin:0 0 16px}"
    ".top{display:flex;flex-wrap:wrap;gap:24px;align-items:flex-start}.top>div{flex:1;min-width:320px}figure{margin:0}"
    ".frame{position:relative;display:inline-block;line-height:0}.frame img{display:block;max-width:100%;"
    "height:auto;image-rendering:pixelated}.frame svg{position:absolute;left:0;top:0;width:100%;height:100%;"
    "font-family:sans-serif;font-weight:bold}.bar{display:flex;height:12px;margin-top:6px}.bar i{flex:1}"
    "figcaption{display:flex;justify-content:space-between;gap:8px;color:#555;font-size:12px}"
    "table{border-collapse:collapse}td,th{padding:3px 10px;text-align:left;border-bottom:1px solid #ddd}"
    "td.n{text-align:right;font-variant-numeric:tabular-nums}.plot{width:100%;max-width:600px;font-size:11px;"
    "fill:#333}.series{width:280px}.series figcaption{font-weight:bold;color:#222}.grid{display:flex;"
    "flex-wrap:wrap;gap:16px}.inputs td{font-variant-numeric:tabular-nums}.pass{color:#1a7f37}"
    ".fail{color:#d62f2f;font-weight:bold}.frames td{font-variant-numeric:"
    "tabular-nums;text-align:right}tr.held{cursor:pointer}tr.held:hover{background:#e8ecf8}.live p{margin:6px 0}"
    ".hover{font-variant-numeric:tabular-nums;min-height:1.4em}";

// The Content-Security-Policy's name of the embedded script: its SHA-256 in base64.
std::string ScriptSource() {
    std::vector<unsigned char> digest;
    // Each pair of hex digits becomes one byte. For an array of 64 digits sizeof is 65 with the
    // terminator, so the last pair starts at 62 and 32 bytes result.
    for (size_t i = 0; i + 1 < sizeof kReportScriptSha256; i += 2)
        digest.push_back(static_cast<unsigned char>(std::stoi(std::string(kReportScriptSha256 + i, 2), nullptr, 16)));
    return "'sha256-" + Base64(digest) + "'";
}

// The figures of a frame of the run, small enough to keep for every frame.
struct Kept {
    // Index into the inputs of the settings, where the name is looked up when the page is built.
    size_t input;
    uint64_t frame;  // within its input
    IndexofY16 figures;
};

// A frame whose pixels the page keeps, to show and to measure on.
struct Held {
    uint64_t run;  // among all frames of the run
    Row row;
    ShownFrame frame;
};

class Report : public Output {
public:
    Report(const ReportSettings& settings) : settings(settings) {
        const std::time_t now = std::time(nullptr);
        char text[32];
        // The time is formatted in UTC when the report is created, not when it is written.
        std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", std::gmtime(&now));
        date = text;
    }

    void Add(const Row& row, const Frame& frame) override {
        // Only the interactive page shows frames other than the first held.
        const uint64_t run = kept.size(), holds = kReportScriptSize ? settings.heldFrames : 1;
        // The first test guards the second, since the unsigned subtraction would wrap for earlier
        // frames. With shown frame 5 and 3 to hold, frames 5, 6 and 7 are held.
        if (run >= settings.shownFrame && run - settings.shownFrame < holds) {
            Held h{run, row, {}};
            h.frame.width = frame.width;
            h.frame.height = frame.height;
            // The pixels are copied because the page is built only in Finish, long after this
            // call.
            h.frame.samples.assign(frame.samples.data(), frame.samples.data() + frame.Samples());
            h.frame.a = row.a;
            h.frame.b = row.b;
            held.push_back(std::move(h));
        }
        // A new start is noted whenever the input differs from that of the previous frame, so
        // frames of one input must arrive together; an input that came back later would be listed
        // again.
        if (kept.empty() || kept.back().input != row.input) {
            starts.push_back(kept.size());
            startInputs.push_back(row.input);
        }
        kept.push_back(Kept{row.input, row.frame, row.figures});
    }

    std::string Finish() override {
        if (kept.empty()) return "no frame to report";
        // Page reads the first held frame, which exists only if the run got this far. Both checks
        // come before the file is opened, so a failed run leaves an earlier report untouched.
        if (settings.shownFrame >= kept.size())
            return "--report-frame " + std::to_string(settings.shownFrame) + " but only " +
                   std::to_string(kept.size()) + " frames";
        const std::string page = Page();
        std::FILE* out = std::fopen(settings.path.c_str(), "wb");
        if (!out) return std::strerror(errno);
        const bool written = std::fwrite(page.data(), 1, page.size(), out) == page.size();
        // The close is tested first so that it happens even after a short write; it also catches
        // errors that appear only when buffered data is flushed.
        if (std::fclose(out) != 0 || !written) return "write error";
        return "";
    }

private:
    std::string Page() const {
        const ShownFrame& shown = held.front().frame;
        const Row& shownRow = held.front().row;
        const Levels levels = FrameLevels(shown.samples.data(), shown.samples.size());
        const std::string& file = shownRow.file;
        // The policy blocks everything by default. It then admits images from data URIs, the
        // inline styles and, if a script is built in, the one script with the given hash and its
        // WebAssembly. Anything new on the page, such as a font or a second script, must also be
        // admitted here.
        std::string s =
            "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
            "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; img-src data:; "
            "style-src 'unsafe-inline'" + (kReportScriptSize ? "; script-src " + ScriptSource() + " 'wasm-unsafe-eval'" : "") +
            "\"><title>y16index report: " + Html(file) + "</title><style>" + kStyle +
            "</style></head><body><h1>y16index report</h1><p class=\"sub\">" + Html(file) + ", frame " +
            std::to_string(shownRow.frame) +
            (kept.size() > 1 ? " (frame " + std::to_string(settings.shownFrame) + " of the " +
                                   std::to_string(kept.size()) + " in this run)" : "") +
            (settings.label.empty() ? "" : "<br>label <b>" + Html(settings.label) + "</b>") + Verdicts() +
            "<br>y16index " + Html(kVersion) + ", " + date + ": <code>" + Html(settings.commandLine) +
            "</code></p><div class=\"top\">" + FrameFigure(shown, levels) + "<div><h2>Figures</h2><table>";
        const IndexofY16& f = shownRow.figures;
        const Verdict verdict = Judge(settings.limits, f);
        // The ids are where the page's script writes the figures it recomputes.
        auto line = [&](const std::string& name, const char* id, const std::string& value) {
            s += "<tr id=\"y16-f-" + std::string(id) + "\"><th>" + name + "</th><td class=\"n\">" + value + "</td>";
            // The row name doubles as the key for finding limits, so it must equal the figure's
            // name in the limits. Rows such as "rectangle A" simply get an empty cell.
            if (!settings.limits.empty()) s += "<td>" + LimitCell(name, verdict) + "</td>";
            s += "</tr>";
        };
        line("halfDiff", "halfDiff", std::to_string(f.halfDiff));
        line("mean", "mean", FormatDouble(f.mean));
        line("stdDev", "stdDev", Num(f.stdDev, "%.6f"));
        line("nonUniformity", "nonUniformity", Num(f.nonUniformity, "%.8f"));
        line("contrastToNoise", "contrastToNoise", Num(f.contrastToNoise, "%.6f"));
        if (!settings.limits.empty())
            s += std::string("<tr id=\"y16-f-verdict\"><th>verdict</th><td class=\"n ") +
                 (verdict.Passed() ? "pass\">pass" : "fail\">fail") +
                 "</td><td></td></tr>";
        line("rectangle A", "rectA", RectText(shown.a));
        line("rectangle B", "rectB", RectText(shown.b));
        line("cut levels", "levels", std::to_string(levels.low) + " .. " + std::to_string(levels.high));
        line("min .. max", "range", std::to_string(levels.min) + " .. " + std::to_string(levels.max));
        s += "</table><h2>Histogram</h2>" + Histogram(levels, shown.samples.size()) + "</div></div>";
        if (kept.size() > 1) {
            Series(s);
            FrameTable(s);
        }
        Interactive(s);
        return s + "</body></html>\n";
    }

    // The limits set on a figure, each marked where the shown frame failed it.
    std::string LimitCell(const std::string& figure, const Verdict& verdict) const {
        std::string cell;
        for (size_t i = 0; i < settings.limits.size(); ++i) {
            const Limit& limit = settings.limits[i];
            if (limit.figure != figure) continue;
            // The verdict lists failures as positions in the settings' limits, so a figure with
            // both a minimum and a maximum can have one marked as failed and the other as passed.
            const bool failed =
                std::find(verdict.failed.begin(), verdict.failed.end(), i) != verdict.failed.end();
            cell += std::string("<span class=\"") + (failed ? "fail" : "pass") + "\">" + (limit.isMax ? "&le; " : "&ge; ") +
                    Html(limit.valueText) + (failed ? " failed" : "") + "</span> ";
        }
        return cell;
    }

    std::string Verdicts() const {
        if (settings.limits.empty()) return "";
        size_t passed = 0;
        // Every kept frame is judged again from its figures; a pass adds 1 and a failure 0.
        for (const Kept& k : kept) passed += Judge(settings.limits, k.figures).Passed();
        return "<br><span class=\"pass\">" + std::to_string(passed) + " passed</span>, <span class=\"fail\">" +
               std::to_string(kept.size() - passed) + " failed</span> of " + std::to_string(kept.size()) +
               " frames";
    }

    void Series(std::string& s) const {
        s += "<h2>Figures by frame</h2>";
        if (starts.size() > 1) {
            // Which frames of the run are whose: the plots number the inputs.
            s += "<table class=\"inputs\"><tr><th></th><th>input</th><th>frames of the run</th></tr>";
            for (size_t k = 0; k < starts.size(); ++k) {
                // An input ends just before the next one starts, and the last one ends with the
                // run. Starts of 0 and 10 in a run of 25 frames give 0 .. 9 and 10 .. 24.
                const size_t last = (k + 1 < starts.size() ? starts[k + 1] : kept.size()) - 1;
                s += "<tr><td>" + std::to_string(k + 1) + "</td><td>" + Html(settings.inputs[startInputs[k]]) +
                     "</td><td>" + std::to_string(starts[k]) + " .. " + std::to_string(last) + "</td></tr>";
            }
            s += "</table>";
        }
        s += "<div class=\"grid\">";
        // One buffer serves all five plots: each call of `series` overwrites every element before
        // drawing.
        std::vector<double> v(kept.size());
        auto series = [&](const char* name, double (*pick)(const IndexofY16&)) {
            for (size_t i = 0; i < kept.size(); ++i) v[i] = pick(kept[i].figures);
            std::vector<double> limits;
            for (const Limit& limit : settings.limits)
                if (limit.figure == name) limits.push_back(limit.value);
            s += SeriesPlot(name, v, settings.shownFrame, starts, limits);
        };
        series("halfDiff", [](const IndexofY16& r) { return static_cast<double>(r.halfDiff); });
        series("mean", [](const IndexofY16& r) { return r.mean; });
        series("stdDev", [](const IndexofY16& r) { return r.stdDev; });
        series("nonUniformity", [](const IndexofY16& r) { return r.nonUniformity; });
        series("contrastToNoise", [](const IndexofY16& r) { return r.contrastToNoise; });
        s += "</div>";
    }

    void FrameTable(std::string& s) const {
        s += "<h2>Every frame</h2><table class=\"frames\"><tr><th>frame of the run</th><th>input</th><th>frame</th>"
             "<th>halfDiff</th><th>mean</th><th>stdDev</th><th>nonUniformity</th><th>contrastToNoise</th></tr>";
        for (size_t i = 0; i < kept.size(); ++i) {
            const IndexofY16& f = kept[i].figures;
            // The run index in data-run is the same number as "run" in the data written by
            // Interactive, which lets a row be matched with its held frame. Figures go through
            // FormatDouble here, not through the fixed decimals of the table at the top.
            s += "<tr data-run=\"" + std::to_string(i) + "\"><td>" + std::to_string(i) + "</td><td>" +
                 Html(settings.inputs[kept[i].input]) + "</td><td>" + std::to_string(kept[i].frame) + "</td><td>" +
                 std::to_string(f.halfDiff) + "</td><td>" + FormatDouble(f.mean) + "</td><td>" +
                 FormatDouble(f.stdDev) + "</td><td>" + FormatDouble(f.nonUniformity) + "</td><td>" +
                 FormatDouble(f.contrastToNoise) + "</td></tr>";
        }
        s += "</table>";
    }

    // The held frames, the module and the script that makes the page
    // interactive; nothing when the tool was built without them.
    void Interactive(std::string& s) const {
        if (kReportScriptSize == 0) return;
        std::vector<unsigned char> colours;
        for (const Rgb& c : Palette()) colours.insert(colours.end(), c.begin(), c.end());
        auto rect = [](const Rect& r) {
            return "[" + std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
                   std::to_string(r.bottom) + "]";
        };
        // The limits, so that the page judges the figures it recomputes.
        std::string json = "{\"palette\":\"" + Base64(colours) + "\",\"limits\":[";
        for (size_t i = 0; i < settings.limits.size(); ++i) {
            const Limit& limit = settings.limits[i];
            json += std::string(i ? "," : "") + "{\"figure\":" + JsonString(limit.figure) +
                    ",\"isMax\":" + (limit.isMax ? "true" : "false") + ",\"value\":" + FormatDouble(limit.value) +
                    ",\"text\":" + JsonString(limit.valueText) + "}";
        }
        json += "],\"frames\":[";
        std::string blocks;
        for (size_t i = 0; i < held.size(); ++i) {
            const ShownFrame& f = held[i].frame;
            const Levels levels = FrameLevels(f.samples.data(), f.samples.size());
            const Stretch stretch = StretchOf(levels, f.samples.size());
            // Ties the frame's entry in the JSON to the separate block holding its samples, so
            // both must use the same id.
            const std::string id = "y16-samples-" + std::to_string(i);
            json += std::string(i ? "," : "") + "{\"run\":" + std::to_string(held[i].run) +
                    ",\"file\":" + JsonString(held[i].row.file) + ",\"frame\":" + std::to_string(held[i].row.frame) +
                    ",\"width\":" + std::to_string(f.width) + ",\"height\":" + std::to_string(f.height) +
                    ",\"low\":" + std::to_string(stretch.low) + ",\"high\":" + std::to_string(stretch.high) +
                    ",\"cutLow\":" + std::to_string(levels.low) + ",\"cutHigh\":" + std::to_string(levels.high) +
                    ",\"min\":" + std::to_string(levels.min) + ",\"max\":" + std::to_string(levels.max) +
                    ",\"a\":" + rect(f.a) + ",\"b\":" + rect(f.b) + ",\"samples\":\"" + id + "\"}";
            // Two bytes per sample, low byte first: 0x1234 is stored as 34 12.
            std::vector<unsigned char> bytes(2 * f.samples.size());
            for (size_t k = 0; k < f.samples.size(); ++k) {  // little-endian, whatever the host
                bytes[2 * k] = static_cast<unsigned char>(f.samples[k] & 0xff);
                bytes[2 * k + 1] = static_cast<unsigned char>(f.samples[k] >> 8);
            }
            blocks += "<script type=\"application/octet-stream\" id=\"" + id + "\">" + Base64(bytes) + "</script>";
        }
        json += "]}";
        // '<' is only in strings, where \u003c reads the same: no "</script" ends the block early.
        std::string safe;
        // Applied to the JSON alone; the sample blocks are base64, whose alphabet has no '<'.
        for (const char c : json) safe += c == '<' ? std::string("\\u003c") : std::string(1, c);
        // The script goes between its tags byte for byte, because the browser compares its hash
        // with the one in the policy. Even an added line break would stop it from running. The
        // data blocks have other types, so they are not executed, and they come first so that they
        // are already parsed when the script starts.
        s += "<script type=\"application/json\" id=\"y16-data\">" + safe + "</script>" + blocks +
             "<script type=\"application/octet-stream\" id=\"y16-wasm\">" +
             Base64(std::vector<unsigned char>(kReportWasm, kReportWasm + kReportWasmSize)) + "</script><script>" +
             std::string(reinterpret_cast<const char*>(kReportScript), kReportScriptSize) + "</script>";
    }

    ReportSettings settings;
    std::string date;
    std::vector<Kept> kept;
    // The two lists grow together and share an index. `starts` begins with 0 once a frame has been
    // added.
    std::vector<size_t> starts, startInputs;  // each input's first frame in the run, and which input
    // Consecutive frames of the run, beginning with the shown one, which Page relies on when it
    // takes the front.
    std::vector<Held> held;                    // the one shown first
};

}  // namespace

std::unique_ptr<Output> ReportOutput(const ReportSettings& settings) { return std::make_unique<Report>(settings); }
