#include "text_output.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "text.h"

namespace y16tool {

namespace {

// JSON has no NaN or infinity, so these become null and the line still parses.
std::string JsonNumber(double value) { return std::isfinite(value) ? FormatDouble(value) : "null"; }

// A text cell. One that begins like a formula gets a leading ' so that a
// spreadsheet shows it as text rather than running it.
std::string CsvText(const std::string& text) {
    // Without the empty test, strchr would find its own terminating zero for an empty string, and
    // an empty cell would come out as a lone apostrophe.
    const bool formulaLike = !text.empty() && std::strchr("=+-@\t\r", text[0]) != nullptr;
    const std::string s = formulaLike ? "'" + text : text;
    // The quoting looks at s, after the apostrophe went in, so both rules can apply: =A1,2 becomes
    // '=A1,2 and is then quoted whole because of its comma.
    if (s.find_first_of(",\"\r\n") == std::string::npos) return s;
    std::string out = "\"";
    for (const char c : s) {
        // A quote inside a quoted cell is doubled: a"b is written as "a""b".
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

// Fixed decimals for reading, and the same words for the non-finite values as
// the CSV (printf would write "-nan" for some NaNs).
std::string Fixed(double value, int decimals) {
    if (!std::isfinite(value)) return FormatDouble(value);
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

class TextLines : public Output {
public:
    TextLines(std::FILE* out, Format format, const std::vector<std::string>& names,
              const std::vector<Limit>& limits, const std::string& label)
        : out(out), format(format), limits(limits), label(label) {
        // Measured on the TerminalText form because that is what the rows print; the raw name may
        // differ in length.
        for (const std::string& name : names)
            fileWidth = std::max(fileWidth, static_cast<int>(TerminalText(name).size()));
    }

    void Add(const Row& row, const FrameView&) override {
        Header();
        const IndexofY16& f = row.figures;
        const Verdict& verdict = row.verdict;
        const char* const word = verdict.Passed() ? "pass" : "fail";
        const std::string failed = FailedText(limits, verdict);
        if (format == Format::Table) {
            std::fprintf(out, "%-*s %6llu %9d %10s %11s %14s %16s", fileWidth,
                         TerminalText(row.input).c_str(),
                         static_cast<unsigned long long>(row.frame), f.halfDiff,
                         Fixed(f.mean, 0).c_str(), Fixed(f.stdDev, 4).c_str(),
                         Fixed(f.nonUniformity, 6).c_str(), Fixed(f.contrastToNoise, 4).c_str());
            if (!limits.empty() && verdict.Passed()) std::fputs(" pass", out);
            if (!verdict.Passed()) std::fprintf(out, " %-7s %s", word, failed.c_str());
            std::fputc('\n', out);
        } else if (format == Format::Json) {
            std::fprintf(out,
                         "{\"file\":%s,\"frame\":%llu,\"halfDiff\":%d,\"mean\":%s,\"stdDev\":%s,"
                         "\"nonUniformity\":%s,\"contrastToNoise\":%s",
                         JsonString(row.input).c_str(), static_cast<unsigned long long>(row.frame),
                         f.halfDiff, JsonNumber(f.mean).c_str(), JsonNumber(f.stdDev).c_str(),
                         JsonNumber(f.nonUniformity).c_str(),
                         JsonNumber(f.contrastToNoise).c_str());
            if (!label.empty()) std::fprintf(out, ",\"label\":%s", JsonString(label).c_str());
            if (!limits.empty()) {
                std::fprintf(out, ",\"verdict\":\"%s\",\"failed\":[", word);
                for (size_t k = 0; k < verdict.failed.size(); ++k)
                    std::fprintf(out, "%s%s", k > 0 ? "," : "",
                                 JsonString(limits[verdict.failed[k]].Name()).c_str());
                std::fputc(']', out);
            }
            std::fputs("}\n", out);
        } else {
            // A row a frame, tens of thousands a second over an archive:
            // written straight into one buffer, its input's cell made once.
            if (row.inputIndex != csvInput || csvName.empty()) {
                csvName = CsvText(row.input) + ",";
                csvInput = row.inputIndex;
            }
            // Each number in its room and a comma after it (an integer takes 20 at most).
            constexpr size_t kIntegerTextBytes = 23;
            char text[2 * (kIntegerTextBytes + 1) + 4 * (kDoubleTextBytes + 1)];
            char* at = text;
            const auto put = [&](auto number) {
                at = std::to_chars(at, at + kIntegerTextBytes, number).ptr;
                *at++ = ',';
            };
            put(row.frame);
            put(f.halfDiff);
            for (const double figure : {f.mean, f.stdDev, f.nonUniformity, f.contrastToNoise}) {
                at = FormatDoubleAt(at, figure);
                *at++ = ',';
            }
            std::fwrite(csvName.data(), 1, csvName.size(), out);
            std::fwrite(text, 1, static_cast<size_t>(at - 1 - text), out);
            if (!label.empty()) std::fprintf(out, ",%s", CsvText(label).c_str());
            if (!limits.empty()) std::fprintf(out, ",%s,%s", word, CsvText(failed).c_str());
            std::fputc('\n', out);
        }
    }

    bool Finish(const RunOutcome& /*outcome*/) override {
        // A CSV reader expects its header even when no frame came.
        if (format == Format::Csv) Header();
        if (std::fflush(out) != 0 || std::ferror(out)) Fail("", "cannot write the output");
        return !Failed();
    }

private:
    // Once, before the first row: a table with no frame prints nothing.
    void Header() {
        if (headerDone) return;
        headerDone = true;
        if (format == Format::Table) {
            std::fprintf(out, "%-*s %6s %9s %10s %11s %14s %16s", fileWidth, "file", "frame",
                         "halfDiff", "mean", "stdDev", "nonUniformity", "contrastToNoise");
            std::fputs(limits.empty() ? "\n" : " verdict failed\n", out);
        } else if (format == Format::Csv) {
            std::fprintf(out, "file,frame,halfDiff,mean,stdDev,nonUniformity,contrastToNoise%s%s\n",
                         label.empty() ? "" : ",label", limits.empty() ? "" : ",verdict,failed");
        }
    }

    std::FILE* out;
    Format format;
    std::vector<Limit> limits;
    std::string label;
    int fileWidth = 4;
    bool headerDone = false;
    // The CSV cell of the input of the last row, and the comma after it.
    std::string csvName;
    size_t csvInput = 0;
};

}  // namespace

std::unique_ptr<Output> TextOutput(std::FILE* out, Format format,
                                   const std::vector<std::string>& names,
                                   const std::vector<Limit>& limits, const std::string& label) {
    return std::make_unique<TextLines>(out, format, names, limits, label);
}

}  // namespace y16tool
