#include "report.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "image.h"
#include "levels.h"
#include "look.h"
#include "output_file.h"
#include "plots.h"
#include "report_assets.h"
#include "run_info.h"
#include "summary.h"
#include "text.h"
#include "text_output.h"

namespace y16tool {

namespace {

// What a report holds of a frame bounds its memory and its page: a picture
// of at most this many samples (a larger frame is shown with every step-th
// sample each way; its figures and levels are still of every sample), and
// the whole samples of held frames, for the page to measure on, up to this
// many in all.
constexpr size_t kMaxPictureSamples = size_t{1} << 22;  // 2048x2048
constexpr size_t kMaxHeldSamples = size_t{1} << 23;     // 16 MiB, about 22 MB in the page

// The frames table of a long run: the first this many failing frames, and
// an evenly spaced sample of the run of at most this many. A run of no more
// frames than the sample shows them all; a longer one also writes every
// frame's figures to the CSV file beside the page.
constexpr size_t kTableFailing = 1000;
constexpr size_t kTableSampled = 500;

// Names longer than this many characters are shortened in the tables.
constexpr size_t kNameChars = 48;

// A figure as the tables show it: six significant digits, the exact value
// (the shortest that reads back to the same double) on hover and in what is
// copied, which the page's script takes from the title.
std::string FigureCell(double v, const std::string& attributes = "") {
    const std::string exact = FormatDouble(v), shown = Number(v, "%.6g");
    return "<td" + attributes + (shown == exact ? "" : " title=\"" + exact + "\"") + ">" + shown +
           "</td>";
}

// The last part of a path, and that part as a relative link: every byte but
// letters, digits and -._~ percent-encoded, so no name can change the link.
std::string FileNameOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}
std::string LinkTo(const std::string& name) {
    std::string link;
    for (const char c : name) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (std::isalnum(u) || std::strchr("-._~", c) != nullptr) {
            link += c;
        } else {
            char code[4];
            std::snprintf(code, sizeof code, "%%%02X", u);
            link += code;
        }
    }
    return link;
}

// A name as the tables show it: a long one cut in the middle (its start and
// its end say most: the folder, and the file or the pipeline's end), and whole
// on hover. Cut between UTF-8 characters, never inside one.
std::string ShortName(const std::string& name) {
    auto isLead = [&](size_t i) { return (static_cast<unsigned char>(name[i]) & 0xc0) != 0x80; };
    std::vector<size_t> starts;  // of each character
    for (size_t i = 0; i < name.size(); ++i)
        if (isLead(i)) starts.push_back(i);
    if (starts.size() <= kNameChars) return HtmlText(name);
    const size_t head = starts[kNameChars / 2 - 1], tail = starts[starts.size() - kNameChars / 2];
    return "<span title=\"" + HtmlText(name) + "\">" + HtmlText(name.substr(0, head)) + "&hellip;" +
           HtmlText(name.substr(tail)) + "</span>";
}

// The frame a report shows, copied out of the pipeline's buffer: whole
// (step 1), or every step-th sample of every step-th row.
struct ShownFrame {
    int32_t width = 0, height = 0;  // the frame's own
    int32_t step = 1, pictureWidth = 0, pictureHeight = 0;
    std::vector<uint16_t> samples;  // pictureWidth * pictureHeight
    Rect a, b;
    size_t Count() const { return static_cast<size_t>(width) * static_cast<size_t>(height); }
};

ShownFrame CopyFrame(const FrameView& frame, const Row& row) {
    ShownFrame f;
    f.width = frame.width;
    f.height = frame.height;
    const Thinned shape = ThinnedShape(frame.width, frame.height, kMaxPictureSamples);
    f.step = shape.step;
    f.pictureWidth = shape.width;
    f.pictureHeight = shape.height;
    f.samples.resize(shape.Samples());
    CopyThinned(frame, shape, f.samples.data());
    f.a = row.a;
    f.b = row.b;
    return f;
}

std::string FramePanel(const ShownFrame& f, const Levels& levels) {
    const auto [low, high] = StretchOf(levels, f.Count());
    const std::vector<Rgb> palette = Palette();
    const int32_t w = f.pictureWidth, h = f.pictureHeight;
    const std::vector<unsigned char> png =
        EncodePng(Colourise(f.samples.data(), w, h, low, high, palette), w, h);
    // Whole-number zoom keeps pixels square and sharp; small frames get bigger.
    const int32_t scale = std::max(1, std::min({32, 768 / w, 576 / h}));
    std::string s = "<figure><div class=\"frame\"><img id=\"y16-image\" alt=\"frame\" width=\"" +
                    std::to_string(w * scale) + "\" height=\"" + std::to_string(h * scale) +
                    "\" src=\"data:image/png;base64," + Base64(png) + "\">";
    // The overlay counts in the frame's own samples, whatever the picture's.
    s += "<svg id=\"y16-overlay\" viewBox=\"0 0 " + std::to_string(f.width) + " " +
         std::to_string(f.height) + "\" preserveAspectRatio=\"none\">";
    const double perPixel = static_cast<double>(f.step) / scale;  // frame samples a screen pixel
    const double label = std::max(f.height / 24.0, 14.0 * perPixel);  // at least 14 px on screen
    auto box = [&](const Rect& r, const char* name, const char* colour) {
        const std::string id = name[0] == 'A' ? "a" : "b";
        s += "<rect id=\"y16-rect-" + id + "\" x=\"" + std::to_string(r.left) + "\" y=\"" +
             std::to_string(r.top) + "\" width=\"" + std::to_string(r.right - r.left) +
             "\" height=\"" + std::to_string(r.bottom - r.top) + "\" fill=\"none\" stroke=\"" +
             colour + "\" stroke-width=\"2\" vector-effect=\"non-scaling-stroke\"/>";
        s += "<text id=\"y16-label-" + id + "\" x=\"" + std::to_string(r.left) + "\" y=\"" +
             Number(r.top + label) + "\" dx=\"" + Number(3.0 * perPixel) + "\" font-size=\"" +
             Number(label) + "\" fill=\"" + colour + "\">" + name + "</text>";
    };
    box(f.a, "A", "#3df5ff");
    box(f.b, "B", "#7dff6a");
    s += "</svg></div>";
    // The colour bar, with the cut levels at its ends.
    s += "<div class=\"bar\">";
    for (int i = 0; i < 256; i += 4) {
        char colour[8];
        std::snprintf(colour, sizeof colour, "#%02x%02x%02x", palette[i][0], palette[i][1],
                      palette[i][2]);
        s += std::string("<i style=\"background:") + colour + "\"></i>";
    }
    s += "</div><figcaption><span>" + std::to_string(low) + "</span> " + std::to_string(f.width) +
         "x" + std::to_string(f.height) +
         (f.step > 1 ? ", shown at " + std::to_string(w) + "x" + std::to_string(h) + " (every " +
                           std::to_string(f.step) + "th sample each way)"
                     : "") +
         (CutsAnything(f.Count()) ? ", stretched between the cut levels"
                                  : ", stretched between its minimum and maximum") +
         " <span>" + std::to_string(high) + "</span></figcaption></figure>";
    return s;
}
const char* const kStyle =
    "body{font:14px/1.4 system-ui,sans-serif;margin:24px;color:#222;background:#fafafa}"
    "h1{font-size:20px;margin:0 0 4px}h2{font-size:16px;margin:20px 0 8px}.sub{color:#555;margin:0 "
    "0 16px}"
    ".top{display:flex;flex-wrap:wrap;gap:24px;align-items:flex-start}.top>div{flex:1;min-width:"
    "320px}figure{margin:0}"
    ".frame{position:relative;display:inline-block;line-height:0}.frame "
    "img{display:block;max-width:100%;"
    "height:auto;image-rendering:pixelated}.frame "
    "svg{position:absolute;left:0;top:0;width:100%;height:100%;"
    "font-family:sans-serif;font-weight:bold}.bar{display:flex;height:12px;margin-top:6px}.bar "
    "i{flex:1}"
    "figcaption{display:flex;justify-content:space-between;gap:8px;color:#555;font-size:12px}"
    "table{border-collapse:collapse}td,th{padding:3px 10px;text-align:left;border-bottom:1px solid "
    "#ddd}"
    "td.n{text-align:right;font-variant-numeric:tabular-nums}.plot{width:100%;max-width:600px;font-"
    "size:11px;"
    "fill:#333}.series{width:100%}.series "
    "figcaption{font-weight:bold;color:#222}.grid{display:flex;"
    "flex-wrap:wrap;gap:16px}.inputs td{font-variant-numeric:tabular-nums}.pass{color:#1a7f37}"
    ".fail{color:#d62f2f;font-weight:bold}.frames td{font-variant-numeric:"
    "tabular-nums;text-align:right}tr.held{cursor:pointer}tr.held:hover{background:#e8ecf8}.live "
    "p{margin:6px 0}"
    ".hover{font-variant-numeric:tabular-nums;min-height:1.4em}.frames tr.failing "
    "td{background:#fdf0f0}"
    ".frames td.l{text-align:left}";

// The Content-Security-Policy's name of the embedded script.
std::string ScriptSource() { return ScriptHashSource(kReportScriptSha256); }

// A frame whose pixels the page keeps, to show and to measure on.
struct Held {
    uint64_t run;  // among all frames of the run
    Row row;
    ShownFrame frame;
};

class ReportPage : public Output {
public:
    ReportPage(const ReportSettings& settings) : settings(settings) {
        const std::time_t now = std::time(nullptr);
        char text[32];
        std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", std::gmtime(&now));
        date = text;
        // Said at the start, not after the whole run.
        const std::string problem = NotARegularFileProblem(settings.path);
        if (!problem.empty()) Fail(settings.path, problem);
        csvProblem = NotARegularFileProblem(csvPath);
    }

    bool ReadsSamples() const override { return true; }

    void Add(const Row& row, const FrameView& frame) override {
        // Only the interactive page shows frames other than the first held.
        const uint64_t run = frames, holds = kReportScriptSize ? settings.heldFrames : 1;
        if (run >= settings.shownFrame && run - settings.shownFrame < holds) {
            const bool first = run == settings.shownFrame;
            // Past the shown one, only whole frames within the budget: the
            // page measures on them and shows them at full size.
            const size_t count = frame.Samples();
            const bool fits = (first || held.front().frame.step == 1) &&
                              count <= kMaxPictureSamples && heldSamples + count <= kMaxHeldSamples;
            if (first) shownLevels = FrameLevels(frame.samples, count);
            if (first || fits) {
                held.push_back(Held{run, row, CopyFrame(frame, row)});
                if (fits) heldSamples += count;
            }
        }
        if (startInputs.empty() || startInputs.back() != row.inputIndex) {
            starts.push_back(frames);
            startInputs.push_back(row.inputIndex);
        }
        unsigned failedFigures = 0;
        for (const size_t i : row.verdict.failed)
            failedFigures |= 1u << FigureIndex(settings.limits[i].figure);
        summary.Add(row.figures, !row.verdict.Passed(), failedFigures);
        table.Add(run, row);
        AddToCsv(row, frame);
        ++frames;
        passed += row.verdict.Passed();
    }

    bool Finish(const RunOutcome& outcome) override {
        if (Failed()) return false;
        ending = "<br>run " + HtmlText(OutcomeText(outcome, !settings.limits.empty()));
        // The CSV first, so that the page never links to a file not there.
        if (frames > 0 && !table.HoldsEveryFrame()) {
            const std::string problem = csvProblem.empty() ? csvFile.Commit() : csvProblem;
            if (!problem.empty()) Fail(csvPath, problem);
        }
        if (Failed()) return false;
        const std::string problem = Write();
        if (!problem.empty()) Fail(settings.path, problem);
        return !Failed();
    }

private:
    // Every frame's line, as the tool's --csv writes it, into a temporary
    // file beside the page: kept only when the table cannot show every frame.
    void AddToCsv(const Row& row, const FrameView& frame) {
        if (!csvProblem.empty()) return;
        if (!csvLines) {
            csvProblem = csvFile.Open(csvPath);
            if (!csvProblem.empty()) return;
            csvLines = TextOutput(csvFile.Stream(), Format::Csv, settings.inputs, settings.limits,
                                  settings.label);
        }
        csvLines->Add(row, frame);
    }

    // Returns "" or the problem.
    std::string Write() const {
        if (frames == 0) return "no frame to report";
        if (settings.shownFrame >= frames)
            return "--report-frame " + std::to_string(settings.shownFrame) + " but only " +
                   std::to_string(frames) + " frames";
        return WriteOutputFile(settings.path, PageHtml());
    }

    std::string PageHtml() const {
        const ShownFrame& shown = held.front().frame;
        const Row& shownRow = held.front().row;
        const Levels& levels = shownLevels;
        const std::string& file = shownRow.input;
        std::string s =
            "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
            "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; img-src "
            "data:; "
            "style-src 'unsafe-inline'" +
            (kReportScriptSize ? "; script-src " + ScriptSource() + " 'wasm-unsafe-eval'" : "") +
            "\"><title>y16index report: " + HtmlText(file) + "</title><style>" + kStyle +
            "</style></head><body><h1>y16index report</h1><p class=\"sub\">" + HtmlText(file) +
            ", frame " + std::to_string(shownRow.frame) +
            (frames > 1 ? " (frame " + std::to_string(settings.shownFrame) + " of the " +
                              std::to_string(frames) + " in this run)"
                        : "") +
            (settings.label.empty() ? "" : "<br>label <b>" + HtmlText(settings.label) + "</b>") +
            Verdicts() + ending + "<br>y16index " + HtmlText(kVersion) + ", " + date + ": <code>" +
            HtmlText(settings.commandLine) + "</code></p><div class=\"top\">" +
            FramePanel(shown, levels) + "<div><h2>Figures</h2><table>";
        const IndexofY16& f = shownRow.figures;
        const Verdict& verdict = shownRow.verdict;
        // The ids are where the page's script writes the figures it recomputes.
        auto row = [&](const std::string& name, const char* id, const std::string& cell) {
            s += "<tr id=\"y16-f-" + std::string(id) + "\"><th>" + name + "</th>" + cell;
            if (!settings.limits.empty()) s += "<td>" + LimitCell(name, verdict) + "</td>";
            s += "</tr>";
        };
        auto line = [&](const std::string& name, const char* id, const std::string& value) {
            row(name, id, "<td class=\"n\">" + value + "</td>");
        };
        line("halfDiff", "halfDiff", std::to_string(f.halfDiff));
        for (size_t k = 1; k < kFigureCount; ++k)
            row(kFigureNames[k], kFigureNames[k], FigureCell(FigureAt(f, k), " class=\"n\""));
        if (!settings.limits.empty())
            s += std::string("<tr id=\"y16-f-verdict\"><th>verdict</th><td class=\"n ") +
                 (verdict.Passed() ? "pass\">pass" : "fail\">fail") + "</td><td></td></tr>";
        line("rectangle A", "rectA", RectText(shown.a));
        line("rectangle B", "rectB", RectText(shown.b));
        line("cut levels", "levels",
             std::to_string(levels.low) + " .. " + std::to_string(levels.high));
        line("min .. max", "range",
             std::to_string(levels.min) + " .. " + std::to_string(levels.max));
        s += "</table><h2>Histogram</h2>" + Histogram(levels, shown.Count()) + "</div></div>";
        if (frames > 1) {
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
            const bool failed =
                std::find(verdict.failed.begin(), verdict.failed.end(), i) != verdict.failed.end();
            cell += std::string("<span class=\"") + (failed ? "fail" : "pass") + "\">" +
                    (limit.isMax ? "&le; " : "&ge; ") + HtmlText(limit.valueText) +
                    (failed ? " failed" : "") + "</span> ";
        }
        return cell;
    }

    std::string Verdicts() const {
        if (settings.limits.empty()) return "";
        return "<br><span class=\"pass\">" + std::to_string(passed) +
               " passed</span>, <span class=\"fail\">" + std::to_string(frames - passed) +
               " failed</span> of " + std::to_string(frames) + " frames";
    }

    void Series(std::string& s) const {
        s += "<h2>Figures by frame of the run</h2>";
        if (starts.size() > 1) {
            // Which frames of the run are whose: the plots number the inputs.
            s += "<table class=\"inputs\"><tr><th></th><th>input</th><th>frames of the "
                 "run</th></tr>";
            for (size_t k = 0; k < starts.size(); ++k) {
                const uint64_t last = (k + 1 < starts.size() ? starts[k + 1] : frames) - 1;
                s += "<tr><td>" + std::to_string(k + 1) + "</td><td>" +
                     ShortName(settings.inputs[startInputs[k]]) + "</td><td>" +
                     std::to_string(starts[k]) + " .. " + std::to_string(last) + "</td></tr>";
            }
            s += "</table>";
        }
        if (summary.FramesPerColumn() > 1)
            s += "<p class=\"sub\">Each column of a plot spans " +
                 std::to_string(summary.FramesPerColumn()) +
                 " frames and shows their least and greatest value.</p>";
        if (!settings.limits.empty())
            s += "<p class=\"sub\">Marks under a plot: frames that failed a limit (red: on that "
                 "figure; pink: on another).</p>";
        s += "<div class=\"grid\">";
        const IndexofY16& shown = held.front().row.figures;
        for (size_t k = 0; k < kFigureCount; ++k) {
            SeriesMarks marks{settings.shownFrame, FigureAt(shown, k), {}, {}};
            marks.starts.assign(starts.begin(), starts.end());
            for (const Limit& limit : settings.limits)
                if (limit.figure == kFigureNames[k]) marks.limits.push_back(&limit);
            s += SeriesPlot(k, summary, marks);
        }
        s += "</div>";
    }

    // The inputs' numbers stand for their names, which may be long (a
    // pipeline), so that no name is repeated on every row.
    void FrameTable(std::string& s) const {
        const bool inputs = starts.size() > 1, limits = !settings.limits.empty();
        if (table.HoldsEveryFrame()) {
            s += "<h2>Every frame</h2>";
        } else {
            s += "<h2>Frames</h2><p class=\"sub\">" + CountOf(frames, "frame") + ": ";
            if (limits)
                s += "every frame that failed a limit" +
                     (table.FailingNotKept()
                          ? " (the first " + std::to_string(kTableFailing) + "; " +
                                std::to_string(table.FailingNotKept()) + " more not shown)"
                          : std::string()) +
                     ", and ";
            const std::string name = FileNameOf(csvPath);
            s += "every " + std::to_string(table.Stride()) +
                 "th frame of the run. Every frame's figures, exact, are in <a href=\"" +
                 LinkTo(name) + "\" download>" + HtmlText(name) + "</a>, beside this page.</p>";
        }
        s += "<table class=\"frames\"><tr><th>frame of the run</th>" +
             std::string(inputs ? "<th>input</th>" : "") +
             "<th>frame</th><th>halfDiff</th><th>mean</th><th>stdDev</th><th>nonUniformity</"
             "th><th>contrastToNoise</th>" +
             (limits ? "<th>verdict</th><th>failed</th>" : "") + "</tr>";
        for (const TableRow& r : table.Rows()) {
            const IndexofY16& f = r.figures;
            const bool passedRow = r.failed.empty();
            s += "<tr data-run=\"" + std::to_string(r.run) + "\"" +
                 (passedRow ? "" : " class=\"failing\"") + "><td>" + std::to_string(r.run) +
                 "</td>";
            if (inputs) s += "<td>" + std::to_string(InputNumber(r.inputIndex)) + "</td>";
            s += "<td>" + std::to_string(r.frame) + "</td><td>" + std::to_string(f.halfDiff) +
                 "</td>" + FigureCell(f.mean) + FigureCell(f.stdDev) + FigureCell(f.nonUniformity) +
                 FigureCell(f.contrastToNoise);
            if (limits) {
                Verdict verdict;
                verdict.failed = r.failed;
                s += std::string("<td class=\"l ") + (passedRow ? "pass\">pass" : "fail\">fail") +
                     "</td><td class=\"l\">" + HtmlText(FailedText(settings.limits, verdict)) +
                     "</td>";
            }
            s += "</tr>";
        }
        s += "</table>";
    }

    // An input's number in the plots and the inputs table, counted from 1.
    size_t InputNumber(size_t inputIndex) const {
        return static_cast<size_t>(std::find(startInputs.begin(), startInputs.end(), inputIndex) -
                                   startInputs.begin()) +
               1;
    }

    // The held frames, the module and the script that makes the page
    // interactive; nothing when the tool was built without them.
    void Interactive(std::string& s) const {
        // The page measures on whole frames only: a shown frame too large to
        // hold leaves the report static.
        if (kReportScriptSize == 0 || held.front().frame.step != 1) return;
        std::vector<unsigned char> colours;
        for (const Rgb& c : Palette()) colours.insert(colours.end(), c.begin(), c.end());
        auto rect = [](const Rect& r) { return "[" + RectText(r) + "]"; };
        // The limits, so that the page judges the figures it recomputes.
        std::string json = "{\"palette\":\"" + Base64(colours) +
                           "\",\"limits\":" + LimitsJson(settings.limits) + ",\"frames\":[";
        std::string blocks;
        for (size_t i = 0; i < held.size(); ++i) {
            const ShownFrame& f = held[i].frame;
            const Levels levels = FrameLevels(f.samples.data(), f.samples.size());
            const Stretch stretch = StretchOf(levels, f.samples.size());
            const std::string id = "y16-samples-" + std::to_string(i);
            json += std::string(i ? "," : "") + "{\"run\":" + std::to_string(held[i].run) +
                    ",\"file\":" + JsonString(held[i].row.input) +
                    ",\"frame\":" + std::to_string(held[i].row.frame) +
                    ",\"width\":" + std::to_string(f.width) +
                    ",\"height\":" + std::to_string(f.height) +
                    ",\"low\":" + std::to_string(stretch.low) +
                    ",\"high\":" + std::to_string(stretch.high) +
                    ",\"cutLow\":" + std::to_string(levels.low) +
                    ",\"cutHigh\":" + std::to_string(levels.high) +
                    ",\"min\":" + std::to_string(levels.min) +
                    ",\"max\":" + std::to_string(levels.max) + ",\"a\":" + rect(f.a) +
                    ",\"b\":" + rect(f.b) + ",\"samples\":\"" + id + "\"}";
            std::vector<unsigned char> bytes(2 * f.samples.size());
            for (size_t k = 0; k < f.samples.size(); ++k) {  // little-endian, whatever the host
                bytes[2 * k] = static_cast<unsigned char>(f.samples[k] & 0xff);
                bytes[2 * k + 1] = static_cast<unsigned char>(f.samples[k] >> 8);
            }
            blocks += "<script type=\"application/octet-stream\" id=\"" + id + "\">" +
                      Base64(bytes) + "</script>";
        }
        json += "]}";
        // '<' is only in strings, where \u003c reads the same: no "</script" ends the block early.
        std::string safe;
        for (const char c : json) safe += c == '<' ? std::string("\\u003c") : std::string(1, c);
        s += "<script type=\"application/json\" id=\"y16-data\">" + safe + "</script>" + blocks +
             "<script type=\"application/octet-stream\" id=\"y16-wasm\">" + ReportWasmBase64() +
             "</script><script>" +
             std::string(reinterpret_cast<const char*>(kReportScript), kReportScriptSize) +
             "</script>";
    }

    ReportSettings settings;
    std::string date;
    std::string ending;   // how the run ended and its counts
    uint64_t frames = 0;  // of the run so far
    ColumnSummary summary{kPlotColumns};
    TableSample table{kTableFailing, kTableSampled};
    std::string csvPath = ReportCsvPath(settings.path), csvProblem;
    OutputFile csvFile;
    std::unique_ptr<Output> csvLines;  // writes into csvFile
    std::vector<uint64_t> starts;      // each input's first frame in the run
    std::vector<size_t> startInputs;   // and which input it is
    std::vector<Held> held;            // the one shown first
    Levels shownLevels;                // of every sample of the one shown
    size_t heldSamples = 0;            // whole samples held, within kMaxHeldSamples
    uint64_t passed = 0;               // frames that passed the limits
};

}  // namespace

std::string ReportCsvPath(const std::string& reportPath) {
    const size_t dot = reportPath.rfind('.');
    const size_t slash = reportPath.rfind('/');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) {
        std::string extension = reportPath.substr(dot);
        for (char& c : extension)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (extension == ".html" || extension == ".htm") return reportPath.substr(0, dot) + ".csv";
    }
    return reportPath + ".csv";
}

std::unique_ptr<Output> ReportOutput(const ReportSettings& settings) {
    return std::make_unique<ReportPage>(settings);
}

const char* ReportStyle() { return kStyle; }

std::string ReportWasmBase64() {
    return Base64(std::vector<unsigned char>(kReportWasm, kReportWasm + kReportWasmSize));
}

std::string ScriptHashSource(const char* sha256Hex) {
    std::vector<unsigned char> digest;
    for (size_t i = 0; sha256Hex[i] && sha256Hex[i + 1]; i += 2)
        digest.push_back(
            static_cast<unsigned char>(std::stoi(std::string(sha256Hex + i, 2), nullptr, 16)));
    return "'sha256-" + Base64(digest) + "'";
}

std::string LimitsJson(const std::vector<Limit>& limits) {
    std::string s = "[";
    for (size_t i = 0; i < limits.size(); ++i) {
        const Limit& limit = limits[i];
        s += std::string(i ? "," : "") + "{\"figure\":" + JsonString(limit.figure) +
             ",\"isMax\":" + (limit.isMax ? "true" : "false") +
             ",\"value\":" + (std::isfinite(limit.value) ? FormatDouble(limit.value) : "null") +
             ",\"text\":" + JsonString(limit.valueText) + "}";
    }
    return s + "]";
}

}  // namespace y16tool
