/*
 * Builds a JUnit XML document one testsuite at a time. Open writes the header; then each input
 * needs BeginFile, AddFrame per frame and EndFile, in that order, before Close ends the document.
 * AddFrame only counts and appends to a string, and EndFile writes the suite's tag with the
 * finished counts, followed by that string. Names and messages pass through XmlText, directly or
 * by way of Attribute, so markup characters in them stay text.
 */
#include "junit.h"

#include <cerrno>
#include <cstring>

#include "output.h"

namespace {

// The length of the UTF-8 sequence at s[i] if it is a character XML 1.0
// allows, or 0: no C0 controls but tab and line ends, no U+FFFE or U+FFFF.
size_t XmlCharLength(const std::string& s, size_t i) {
    const size_t n = Utf8Length(s, i);
    const unsigned char lead = static_cast<unsigned char>(s[i]);
    if (n == 1 && lead < 0x20 && lead != '\t' && lead != '\n' && lead != '\r') return 0;
    // U+FFFE is EF BF BE and U+FFFF is EF BF BF, so the third byte decides; U+FFFD, ending in BD,
    // passes.
    if (n == 3 && s.compare(i, 2, "\xEF\xBF") == 0 && static_cast<unsigned char>(s[i + 2]) >= 0xBE) return 0;
    return n;
}

// The leading space lets calls be chained after a tag name. Only the value is escaped, so name
// must already be valid XML.
std::string Attribute(const char* name, const std::string& value) {
    return std::string(" ") + name + "=\"" + XmlText(value) + "\"";
}

}  // namespace

std::string XmlText(const std::string& s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        const size_t length = XmlCharLength(s, i);
        if (length == 0) {
            out += HexByte(static_cast<unsigned char>(s[i]));
            // Steps one byte, not a whole sequence, so a valid character right after a bad byte is
            // still found.
            ++i;
            continue;
        }
        switch (s[i]) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&apos;"; break;
            // Kept as references so that attribute values keep them.
            case '\t': out += "&#9;"; break;
            case '\n': out += "&#10;"; break;
            case '\r': out += "&#13;"; break;
            // The lead byte of a multi-byte character is above 0x7F, so it matches no case and the
            // whole sequence is copied here.
            default: out.append(s, i, length);
        }
        i += length;
    }
    return out;
}

JunitWriter::JunitWriter(std::vector<Limit> limits, std::string label, std::string host)
    : limits_(std::move(limits)), label_(std::move(label)), host_(std::move(host)) {}

JunitWriter::~JunitWriter() {
    if (out_ != nullptr) std::fclose(out_);
}

std::string JunitWriter::Open(const std::string& path) {
    out_ = std::fopen(path.c_str(), "wb");
    if (out_ == nullptr) return std::string("cannot write the JUnit file: ") + std::strerror(errno);
    // The result is not checked here; a failure stays in the stream's error flag, which Close
    // reads.
    std::fputs("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites name=\"y16index\">\n", out_);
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
    cases_ += "    <testcase" + Attribute("classname", file_) + Attribute("name", "frame " + std::to_string(frame));
    if (verdict.Passed()) {
        cases_ += "/>\n";
        return;
    }
    // Counts frames, not limits: a frame that fails two limits adds 1 here and writes two failure
    // elements.
    ++failures_;
    cases_ += ">\n";
    // The indexes refer to limits_, so the verdict must come from the same limits in the same
    // order.
    for (const size_t i : verdict.failed) {
        const Limit& limit = limits_[i];
        double value = 0;
        FigureValue(figures, limit.figure, value);
        const std::string message = limit.figure + " " + FormatDouble(value) + (limit.isMax ? " above max " : " below min ") +
                                    limit.valueText;
        cases_ += "      <failure" + Attribute("message", message) + Attribute("type", limit.Name()) + ">" +
                  XmlText(limit.figure + " = " + FormatDouble(value) + ", limit " + limit.Name()) + "</failure>\n";
    }
    cases_ += "    </testcase>\n";
}

void JunitWriter::EndFile(const std::string& problem, double seconds) {
    if (out_ == nullptr) return;
    const bool error = !problem.empty();
    // error adds 1 to the tests for the extra read testcase below: 10 frames and a problem give
    // tests 11, errors 1.
    std::string suite = "  <testsuite" + Attribute("name", file_) + Attribute("tests", std::to_string(tests_ + error)) +
                        Attribute("failures", std::to_string(failures_)) +
                        Attribute("errors", std::to_string(error ? 1 : 0)) + Attribute("skipped", "0") +
                        Attribute("time", FormatDouble(seconds)) + Attribute("timestamp", timestamp_) +
                        Attribute("hostname", host_) + ">\n";
    if (!label_.empty()) suite += "    <properties>" "<property" + Attribute("name", "label") +
                                  Attribute("value", label_) + "/></properties>\n";
    suite += cases_;
    // An unreadable file is an error of its own, not a silent gap in the counts.
    if (error)
        suite += "    <testcase" + Attribute("classname", file_) + Attribute("name", "read") + ">\n      <error" +
                 Attribute("message", problem) + Attribute("type", "read") + "/>\n    </testcase>\n";
    suite += "  </testsuite>\n";
    if (std::fputs(suite.c_str(), out_) < 0) writeFailed_ = true;
    cases_.clear();
}

std::string JunitWriter::Close() {
    if (out_ == nullptr) return "";
    std::fputs("</testsuites>\n", out_);
    // Read before fclose, after which the stream may no longer be used.
    const bool failed = writeFailed_ || std::ferror(out_) != 0;
    // fclose writes out what is still buffered, so a full disk may show only here.
    const bool closeFailed = std::fclose(out_) != 0;
    out_ = nullptr;
    return failed || closeFailed ? "cannot write the JUnit file" : "";
}
