/*
 * Turns the rows of a run into a JUnit XML document. The first frame after an input's end opens a
 * suite through Begin, Add counts into the last suite in suites_ and renders its testcase,
 * EndInput closes that suite, and Finish assembles the document. Suites are told apart by the
 * open_ flag alone, so an input's frames must come together and its EndInput must come before the
 * next input's first frame and before Finish. The scratch file's position links the two halves:
 * each suite remembers the byte range its testcases take up there.
 */
#include "junit.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "output_file.h"
#include "run_info.h"
#include "text.h"

namespace y16tool {

namespace {

// The leading space lets calls be chained straight after an element's name. Only the value is
// escaped, so `name` must already be a valid XML name.
std::string Attribute(const char* name, const std::string& value) {
    return std::string(" ") + name + "=\"" + XmlText(value) + "\"";
}

std::string Property(const char* name, const std::string& value) {
    return "<property" + Attribute("name", name) + Attribute("value", value) + "/>";
}

// A file beside `path` that is gone from the folder as soon as it is open, so
// that a run that is killed leaves nothing of it behind. Null with `problem`.
std::FILE* OpenScratch(const std::string& path, std::string& problem) {
    std::string name = path + ".cases-XXXXXX";
    // mkostemp overwrites the six X's in place, so `name` has to be a writable string and
    // afterwards holds the real name, which unlink needs. O_CLOEXEC keeps the descriptor out of
    // programs that the process may execute.
    const int fd = mkostemp(&name[0], O_CLOEXEC);
    if (fd < 0) {
        problem = std::strerror(errno);
        return nullptr;
    }
    unlink(name.c_str());
    // Opened for both writing and reading, as CopyCases reads the testcases back through the same
    // stream.
    std::FILE* file = fdopen(fd, "w+b");
    if (file == nullptr) {
        // The message is taken before close, which may change errno.
        problem = std::strerror(errno);
        close(fd);
    }
    return file;
}

// An input's suite, kept until the run ends: its counts, and where its
// testcases lie in the scratch file.
struct Suite {
    // Index into names_, which gives the suite its name and its testcases their classname.
    size_t input = 0;
    std::string timestamp;
    double seconds = 0;
    uint64_t frames = 0, failed = 0;
    std::string problem;  // why it was not read to its end, or ""
    // Byte offsets from ftell, `end` exclusive. They are equal when the input wrote no testcases.
    long begin = 0, end = 0;
    std::vector<uint64_t> failedPerLimit;  // --junit-cases file: frames that failed each limit
};

// The testcases stream to a scratch file as the frames pass, so that memory
// stays bounded on an endless input; at the end the document (whose suites
// name their counts before their testcases) is written from it, under a
// temporary name, and renamed into place.
class JunitFile final : public Output {
public:
    JunitFile(const std::string& path, const std::vector<Limit>& limits, const std::string& label,
              std::vector<std::string> names, bool casePerInput)
        : path_(path),
          limits_(limits),
          label_(label),
          names_(std::move(names)),
          casePerInput_(casePerInput),
          host_(HostName()) {
        std::string problem = NotARegularFileProblem(path);
        // When this is skipped or fails, scratch_ stays null. Add, Begin and EndInput check for
        // that; Write and CopyCases do not, and rely on Finish returning early once the output has
        // failed.
        if (problem.empty()) scratch_ = OpenScratch(path, problem);
        if (!problem.empty()) Fail(path_, "cannot write the JUnit file: " + problem);
    }
    // The scratch file has no name left, so closing its stream is also what gives its disk space
    // back.
    ~JunitFile() override {
        if (scratch_) std::fclose(scratch_);
    }

    void Add(const Row& row, const FrameView&) override {
        if (!open_) Begin(row.inputIndex);
        Suite& suite = suites_.back();
        ++suite.frames;
        if (!row.verdict.Passed()) ++suite.failed;
        if (casePerInput_) {
            // The verdict holds indices, so limits_ must have the same order as the limits the
            // frame was judged by.
            for (const size_t i : row.verdict.failed) ++suite.failedPerLimit[i];
        } else if (scratch_ && std::fputs(FrameCase(row).c_str(), scratch_) < 0) {
            // Only remembered here, so the run goes on; Finish then refuses to write a document
            // with testcases missing.
            writeFailed_ = true;
        }
    }

    void EndInput(size_t input, const std::string& problem) override {
        // An input that ended without a frame still gets a suite, so that its problem has a place
        // in the document.
        if (!open_) Begin(input);
        Suite& suite = suites_.back();
        // Counted from Begin, thus from the input's first frame: time spent before that frame
        // arrived is not included.
        suite.seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
        suite.problem = problem;
        suite.end = scratch_ ? std::ftell(scratch_) : 0;
        open_ = false;
    }

    bool Finish(const RunOutcome& outcome) override {
        if (Failed()) return false;
        const std::string problem = Write(outcome);
        if (!problem.empty()) Fail(path_, "cannot write the JUnit file: " + problem);
        return !Failed();
    }

private:
    void Begin(size_t input) {
        open_ = true;
        start_ = std::chrono::steady_clock::now();
        Suite suite;
        suite.input = input;
        // JUnit readers take the timestamp without a zone; it is UTC.
        suite.timestamp = UtcTimestamp().substr(0, 19);
        suite.begin = scratch_ ? std::ftell(scratch_) : 0;
        // One counter per limit, so that Add can index by limit without a bounds check.
        suite.failedPerLimit.assign(limits_.size(), 0);
        suites_.push_back(std::move(suite));
    }

    // Leaves the tag open: the caller ends it with "/>" for a pass, or with ">" and a child
    // element.
    std::string CaseHead(size_t input, const std::string& name) const {
        return "    <testcase" + Attribute("classname", names_[input]) + Attribute("name", name);
    }

    // One failure however many limits the frame failed: several in one
    // testcase are refused by many readers.
    std::string FrameCase(const Row& row) const {
        std::string text = CaseHead(row.inputIndex, "frame " + std::to_string(row.frame));
        if (row.verdict.Passed()) return text + "/>\n";
        // With a max of 12.5 on stdDev and a figure of 13.5, message is "stdDev 13.5 above max
        // 12.5", type is "stdDev<=12.5" and body is "stdDev = 13.5, limit stdDev<=12.5". Further
        // failed limits are appended to all three.
        std::string message, type, body;
        for (const size_t i : row.verdict.failed) {
            const Limit& limit = limits_[i];
            double value = 0;
            FigureValue(row.figures, limit.figure, value);
            const std::string separator = message.empty() ? "" : "; ";
            message += separator + limit.figure + " " + FormatDouble(value) +
                       (limit.isMax ? " above max " : " below min ") + limit.valueText;
            type += (type.empty() ? "" : ";") + limit.Name();
            body += (body.empty() ? "" : "\n") + limit.figure + " = " + FormatDouble(value) +
                    ", limit " + limit.Name();
        }
        return text + ">\n      <failure" + Attribute("message", message) +
               Attribute("type", type) + ">" + XmlText(body) + "</failure>\n    </testcase>\n";
    }

    // --junit-cases file: the input's frames as one testcase.
    std::string InputCase(const Suite& suite) const {
        std::string text = CaseHead(suite.input, "frames");
        if (suite.failed == 0) return text + "/>\n";
        std::string message = std::to_string(suite.failed) + " of " +
                              CountOf(suite.frames, "frame") + " failed:",
                    type;
        for (size_t i = 0; i < limits_.size(); ++i) {
            if (suite.failedPerLimit[i] == 0) continue;
            // An empty `type` marks the first limit listed, so this must run before `type` is
            // extended below. The counts in brackets can add up to more than suite.failed, as one
            // frame may fail several limits.
            message += (type.empty() ? " " : ", ") + limits_[i].Name() + " (" +
                       CountOf(suite.failedPerLimit[i], "frame") + ")";
            type += (type.empty() ? "" : ";") + limits_[i].Name();
        }
        return text + ">\n      <failure" + Attribute("message", message) +
               Attribute("type", type) + "/>\n    </testcase>\n";
    }

    std::string SuiteHead(const Suite& suite, const RunOutcome& outcome) const {
        const bool error = !suite.problem.empty();
        // The read error is a testcase of its own, added to `tests` below. With one case per
        // input, a file unreadable from the start gives 0 + 1 = 1, and one that broke after 12
        // frames gives 1 + 1 = 2.
        const uint64_t cases = casePerInput_ ? (suite.frames > 0 || !error) : suite.frames;
        const uint64_t failures = casePerInput_ ? suite.failed > 0 : suite.failed;
        std::string text = "  <testsuite" + Attribute("name", names_[suite.input]) +
                           Attribute("tests", std::to_string(cases + error)) +
                           Attribute("failures", std::to_string(failures)) +
                           Attribute("errors", error ? "1" : "0") + Attribute("skipped", "0") +
                           Attribute("time", FormatDouble(suite.seconds)) +
                           Attribute("timestamp", suite.timestamp) + Attribute("hostname", host_) +
                           ">\n    <properties>";
        if (!label_.empty()) text += Property("label", label_);
        // Status, damaged and lost describe the whole run and repeat in each suite; the three
        // counts after them are the suite's own.
        text += Property("status", RunStatusName(outcome.status)) +
                Property("damaged", std::to_string(outcome.damaged)) +
                Property("lost", std::to_string(outcome.lost)) +
                Property("frames", std::to_string(suite.frames)) +
                Property("passed", std::to_string(suite.frames - suite.failed)) +
                Property("failed", std::to_string(suite.failed)) + "</properties>\n";
        return text;
    }

    // Copies the bytes [begin, end) of the scratch file to `out`.
    bool CopyCases(const Suite& suite, std::FILE* out) {
        // Besides finding the range, the seek is required by C between writing to a stream and
        // reading from it.
        if (std::fseek(scratch_, suite.begin, SEEK_SET) != 0) return false;
        char block[1 << 16];
        for (long left = suite.end - suite.begin; left > 0;) {
            // A range of 150000 bytes goes in blocks of 65536, 65536 and 18928. Asking for no more
            // than is left keeps the next suite's testcases out of this one.
            const size_t want = left < long(sizeof block) ? size_t(left) : sizeof block;
            const size_t got = std::fread(block, 1, want, scratch_);
            if (got != want || std::fwrite(block, 1, got, out) != got) return false;
            left -= long(got);
        }
        return true;
    }

    // "" or the problem; the file in place is replaced only by a whole one.
    std::string Write(const RunOutcome& outcome) {
        if (writeFailed_ || std::fflush(scratch_) != 0) return std::strerror(errno);
        uint64_t tests = 0, failures = 0, errors = 0;
        for (const Suite& suite : suites_) {
            tests += casePerInput_ ? 1 : suite.frames;
            failures += casePerInput_ ? suite.failed > 0 : suite.failed;
            errors += !suite.problem.empty();
        }
        OutputFile document;
        std::string problem = document.Open(path_);
        if (!problem.empty()) return problem;
        std::FILE* out = document.Stream();
        std::fprintf(out,
                     "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites name=\"y16index\" "
                     "tests=\"%llu\" failures=\"%llu\" errors=\"%llu\">\n",
                     static_cast<unsigned long long>(tests + errors),
                     static_cast<unsigned long long>(failures),
                     static_cast<unsigned long long>(errors));
        for (const Suite& suite : suites_) {
            std::fputs(SuiteHead(suite, outcome).c_str(), out);
            if (casePerInput_) {
                // The same condition as for `cases` in SuiteHead; the two must change together, or
                // the suite's `tests` would not match its testcases.
                if (suite.frames > 0 || suite.problem.empty())
                    std::fputs(InputCase(suite).c_str(), out);
            } else if (!CopyCases(suite, out)) {
                return "cannot read back its testcases";
            }
            // An unreadable file is an error of its own, not a silent gap in the counts.
            if (!suite.problem.empty())
                std::fputs((CaseHead(suite.input, "read") + ">\n      <error" +
                            Attribute("message", suite.problem) + Attribute("type", "read") +
                            "/>\n    </testcase>\n")
                               .c_str(),
                           out);
            std::fputs("  </testsuite>\n", out);
        }
        std::fputs("</testsuites>\n", out);
        return document.Commit();
    }

    std::string path_;
    std::vector<Limit> limits_;
    std::string label_;
    // By input index; it needs an entry for every input that is passed to Add or EndInput.
    std::vector<std::string> names_;
    bool casePerInput_;
    std::string host_;
    std::FILE* scratch_ = nullptr;
    // open_ holds from Begin to EndInput, while suites_.back() is the suite being filled;
    // writeFailed_ is never reset.
    bool writeFailed_ = false, open_ = false;
    std::vector<Suite> suites_;
    // Start of the open suite, on the steady clock so that setting the system time cannot distort
    // its seconds.
    std::chrono::steady_clock::time_point start_;
};

}  // namespace

std::unique_ptr<Output> JunitOutput(const std::string& path, const std::vector<Limit>& limits,
                                    const std::string& label, const std::vector<std::string>& names,
                                    bool casePerInput) {
    return std::make_unique<JunitFile>(path, limits, label, names, casePerInput);
}

}  // namespace y16tool
