/*
 * Writes the verdicts of a run as a JUnit XML document, one testsuite per input and one testcase
 * per frame. JunitFile receives rows as an Output, works out where each input begins and passes
 * them to JunitWriter, which collects the testcases as text and writes a suite when its input
 * ends. The document reaches its final path only when Close commits it. Problems are reported
 * through Fail, and Finish returns whether there were none.
 */
#include "junit.h"

#include <chrono>
#include <cstdio>

#include "output_file.h"
#include "run_info.h"
#include "text.h"

namespace y16tool {

namespace {

// Starts with a space, so that calls can be chained straight after a tag name. Only the value is
// escaped; `name` must already be valid XML.
std::string Attribute(const char* name, const std::string& value) {
    return std::string(" ") + name + "=\"" + XmlText(value) + "\"";
}

// The document itself. Each input's testcases are held until EndFile,
// because a testsuite names its counts before its testcases.
class JunitWriter {
public:
    // `label` (may be empty) goes into each suite's properties.
    JunitWriter(std::vector<Limit> limits, std::string label, std::string host);

    // Returns "" or the problem; nothing is written until then.
    std::string Open(const std::string& path);

    // Called in this order for each input: BeginFile, AddFrame for each frame, EndFile. BeginFile
    // discards whatever testcases and counts are still held.
    void BeginFile(const std::string& file, const std::string& timestampUtc);
    void AddFrame(uint64_t frame, const IndexofY16& figures, const Verdict& verdict);
    // `problem`: why the file could not be read (to the end), or "".
    void EndFile(const std::string& problem, double seconds);

    // Closes the document; returns "" or the problem writing it.
    std::string Close();

private:
    // Must be the list the verdicts were judged by, in the same order, since AddFrame looks up
    // failed indices in it.
    std::vector<Limit> limits_;
    std::string label_, host_;
    OutputFile document_;  // renamed into place by Close
    // Null until Open succeeds and again after Close; EndFile and Close do nothing while it is
    // null, so a failed Open needs no check by the caller.
    std::FILE* out_ = nullptr;
    std::string file_, timestamp_, cases_;
    uint64_t tests_ = 0, failures_ = 0;
    // Once set it stays set, so a later suite that writes well cannot hide an earlier failure from
    // Close.
    bool writeFailed_ = false;
};

}  // namespace

JunitWriter::JunitWriter(std::vector<Limit> limits, std::string label, std::string host)
    : limits_(std::move(limits)), label_(std::move(label)), host_(std::move(host)) {}

std::string JunitWriter::Open(const std::string& path) {
    std::string problem = NotARegularFileProblem(path);
    if (problem.empty()) problem = document_.Open(path);
    if (!problem.empty()) return "cannot write the JUnit file: " + problem;
    out_ = document_.Stream();
    std::fputs("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites name=\"y16index\">\n",
               out_);
    return "";
}

void JunitWriter::BeginFile(const std::string& file, const std::string& timestampUtc) {
    file_ = file;
    timestamp_ = timestampUtc;
    cases_.clear();
    tests_ = failures_ = 0;
}

void JunitWriter::AddFrame(uint64_t frame, const IndexofY16& figures, const Verdict& verdict) {
    ++tests_;
    cases_ += "    <testcase" + Attribute("classname", file_) +
              Attribute("name", "frame " + std::to_string(frame));
    if (verdict.Passed()) {
        cases_ += "/>\n";
        return;
    }
    ++failures_;
    cases_ += ">\n";
    // One failure element for each limit missed. A stdDev of 14.2 against a maximum of 12.5 gives
    // the message "stdDev 14.2 above max 12.5" and the type "stdDev<=12.5", with the '<' escaped.
    for (const size_t i : verdict.failed) {
        const Limit& limit = limits_[i];
        double value = 0;
        FigureValue(figures, limit.figure, value);
        const std::string message = limit.figure + " " + FormatDouble(value) +
                                    (limit.isMax ? " above max " : " below min ") + limit.valueText;
        cases_ += "      <failure" + Attribute("message", message) +
                  Attribute("type", limit.Name()) + ">" +
                  XmlText(limit.figure + " = " + FormatDouble(value) + ", limit " + limit.Name()) +
                  "</failure>\n";
    }
    cases_ += "    </testcase>\n";
}

void JunitWriter::EndFile(const std::string& problem, double seconds) {
    if (out_ == nullptr) return;
    // Also added to the test count as 0 or 1, because a read error gets a testcase of its own
    // below: three frames and then an error give tests="4" and errors="1".
    const bool error = !problem.empty();
    std::string suite = "  <testsuite" + Attribute("name", file_) +
                        Attribute("tests", std::to_string(tests_ + error)) +
                        Attribute("failures", std::to_string(failures_)) +
                        Attribute("errors", std::to_string(error ? 1 : 0)) +
                        Attribute("skipped", "0") + Attribute("time", FormatDouble(seconds)) +
                        Attribute("timestamp", timestamp_) + Attribute("hostname", host_) + ">\n";
    if (!label_.empty())
        suite +=
            "    <properties>"
            "<property" +
            Attribute("name", "label") + Attribute("value", label_) + "/></properties>\n";
    suite += cases_;
    // An unreadable file is an error of its own, not a silent gap in the counts.
    if (error)
        suite += "    <testcase" + Attribute("classname", file_) + Attribute("name", "read") +
                 ">\n      <error" + Attribute("message", problem) + Attribute("type", "read") +
                 "/>\n    </testcase>\n";
    suite += "  </testsuite>\n";
    if (std::fputs(suite.c_str(), out_) < 0) writeFailed_ = true;
    cases_.clear();
}

std::string JunitWriter::Close() {
    if (out_ == nullptr) return "";
    std::fputs("</testsuites>\n", out_);
    // Cleared before either return, so a second Close finds nothing to do.
    out_ = nullptr;
    // A file missing a suite is not renamed into place: the old one, if any, stays.
    if (writeFailed_) return "cannot write the JUnit file";
    const std::string problem = document_.Commit();
    return problem.empty() ? "" : "cannot write the JUnit file: " + problem;
}

namespace {

class JunitFile final : public Output {
public:
    JunitFile(const std::string& path, const std::vector<Limit>& limits, const std::string& label,
              std::vector<std::string> names)
        : path_(path), names_(std::move(names)), writer_(limits, label, HostName()) {
        // A constructor has no result to return, so the problem goes to Fail. Rows may still
        // arrive afterwards; the writer then collects them but writes nothing.
        const std::string problem = writer_.Open(path);
        if (!problem.empty()) Fail(path_, problem);
    }

    void Add(const Row& row, const FrameView&) override {
        // The first row of an input opens its suite, as no separate call announces a new input.
        if (!open_) Begin(row.inputIndex);
        writer_.AddFrame(row.frame, row.figures, row.verdict);
    }

    void EndInput(size_t input, const std::string& problem) override {
        // An input that ended without a single row still gets a suite, so its read error has a
        // place to appear.
        if (!open_) Begin(input);
        // Counted from Begin, that is from the input's first row; an input without rows shows a
        // time near zero.
        const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start_;
        writer_.EndFile(problem, seconds.count());
        open_ = false;
    }

    bool Finish() override {
        const std::string problem = writer_.Close();
        if (!problem.empty()) Fail(path_, problem);
        return !Failed();
    }

private:
    // `input` indexes names_, so there must be a name for each input. The first 19 characters of
    // the timestamp drop the milliseconds and the Z: 2026-03-01T12:34:56.789Z becomes
    // 2026-03-01T12:34:56.
    void Begin(size_t input) {
        open_ = true;
        start_ = std::chrono::steady_clock::now();
        // JUnit readers take the timestamp without a zone; it is UTC.
        writer_.BeginFile(names_[input], UtcTimestamp().substr(0, 19));
    }

    std::string path_;
    std::vector<std::string> names_;
    JunitWriter writer_;
    // True between an input's first row and its EndInput; it makes Begin run once per input.
    bool open_ = false;
    std::chrono::steady_clock::time_point start_;
};

}  // namespace

std::unique_ptr<Output> JunitOutput(const std::string& path, const std::vector<Limit>& limits,
                                    const std::string& label,
                                    const std::vector<std::string>& names) {
    return std::make_unique<JunitFile>(path, limits, label, names);
}

}  // namespace y16tool
