/*
 * Turns judged frames into the gate's outputs: counts on stderr, a JUnit document and database
 * rows. Each output takes Add for a frame, then EndInput once that input's frames are done; the
 * two that can fail also take Finish at the end of the run. Each judges the figures against its
 * own copy of the limits, so they share no state. A failing file or database is reported through
 * Complain, and the run carries on.
 */
#include "gate_outputs.h"

#if defined(_WIN32)
#include <winsock2.h>
#else
#include <unistd.h>
#endif

#include <chrono>
#include <cstdio>

#include "junit.h"

VerdictSummary::VerdictSummary(std::vector<Limit> limits, std::vector<std::string> names)
    : limits_(std::move(limits)), names_(std::move(names)) {}

void VerdictSummary::Add(const Row& row, const Frame&) {
    ++frames_;
    if (Judge(limits_, row.figures).Passed()) ++passed_;
}

void VerdictSummary::EndInput(size_t input, const std::string&) {
    // With 120 frames of which 117 passed, 3 failed. The totals grow even without limits; only the
    // printed line depends on them.
    const uint64_t failed = frames_ - passed_;
    totalPassed_ += passed_;
    totalFailed_ += failed;
    if (!limits_.empty()) {
        std::fflush(stdout);  // the summary follows the input's lines where both go to a terminal
        const std::string& name = names_[input];
        std::fprintf(stderr, "y16index: %s: %llu frames, %llu passed, %llu failed\n",
                     name == "-" ? "<stdin>" : name.c_str(), static_cast<unsigned long long>(frames_),
                     static_cast<unsigned long long>(passed_), static_cast<unsigned long long>(failed));
    }
    // The next input counts from zero; otherwise its line and the totals would include these
    // frames again.
    frames_ = passed_ = 0;
}

void FallibleOutput::Complain(const std::string& where, const std::string& problem) {
    // Only the first problem of an output is printed, and failed_ never goes back to false.
    if (failed_) return;
    failed_ = true;
    std::fflush(stdout);
    std::fprintf(stderr, "y16index: %s: %s\n", where.c_str(), problem.c_str());
}

std::string HostName() {
    // Zeroed and offered one byte short, so the name stays terminated even if gethostname cuts it
    // at 255 characters.
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0) return "";
    return name;
}

namespace {

class Junit final : public FallibleOutput {
public:
    Junit(const std::string& path, const std::vector<Limit>& limits, const std::string& label,
          std::vector<std::string> names)
        : path_(path), names_(std::move(names)), writer_(limits, label, HostName()), limits_(limits) {
        // Opening here reports an unwritable path before the first frame is added. The object
        // stays usable: the writer then drops each suite.
        const std::string problem = writer_.Open(path);
        if (!problem.empty()) Complain(path_, problem);
    }

    void Add(const Row& row, const Frame&) override {
        if (!open_) Begin(row.input);
        writer_.AddFrame(row.frame, row.figures, Judge(limits_, row.figures));
    }

    void EndInput(size_t input, const std::string& problem) override {
        // An input without frames never reached Add, so its suite starts here, with a time near
        // zero, and its problem is still recorded.
        if (!open_) Begin(input);
        const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start_;
        writer_.EndFile(problem, seconds.count());
        open_ = false;
    }

    std::string Finish() override {
        const std::string problem = writer_.Close();
        if (!problem.empty()) Complain(path_, problem);
        return "";
    }

private:
    void Begin(size_t input) {
        open_ = true;
        start_ = std::chrono::steady_clock::now();
        // JUnit readers take the timestamp without a zone; it is UTC.
        writer_.BeginFile(names_[input], UtcTimestamp().substr(0, 19));
    }

    std::string path_;
    std::vector<std::string> names_;
    JunitWriter writer_;
    std::vector<Limit> limits_;
    bool open_ = false;
    std::chrono::steady_clock::time_point start_;
};

// A non-null db_ means the database is still usable. It is null after a failed open, a failed
// write or Finish, and the methods then do nothing.
class Database final : public FallibleOutput {
public:
    Database(const std::string& target, const RunInfo& run, const std::vector<Limit>& limits)
        : shown_(WithoutPassword(target)), limits_(limits) {
        std::string problem;
        db_ = OpenResultsDb(target, run, problem);
        if (!db_) Complain(shown_, "results database: " + problem);
    }

    void Add(const Row& row, const Frame&) override {
        if (!db_) return;
        FrameResult result;
        result.file = row.file;
        result.frame = row.frame;
        result.figures = row.figures;
        // Lets a reader of the row tell a frame that met its limits from one that had none.
        result.judged = !limits_.empty();
        const Verdict verdict = Judge(limits_, row.figures);
        result.passed = verdict.Passed();
        result.failed = FailedText(limits_, verdict);
        Check(db_->Add(result));
    }

    // An input's frames are committed together once it ends.
    void EndInput(size_t, const std::string&) override {
        if (db_) Check(db_->CommitBatch());
    }

    std::string Finish() override {
        if (db_) Check(db_->Finish(UtcTimestamp()));
        // Releases the database now rather than with this object; after a failed Check it is
        // already null, which reset accepts.
        db_.reset();
        return "";
    }

private:
    void Check(const std::string& problem) {
        if (problem.empty()) return;
        Complain(shown_, "results database: " + problem);
        db_.reset();  // keeps what was committed; the run stays incomplete
    }

    std::string shown_;
    std::vector<Limit> limits_;
    std::unique_ptr<ResultsDb> db_;
};

}  // namespace

std::unique_ptr<FallibleOutput> JunitOutput(const std::string& path, const std::vector<Limit>& limits,
                                            const std::string& label, const std::vector<std::string>& names) {
    return std::make_unique<Junit>(path, limits, label, names);
}

std::unique_ptr<FallibleOutput> DatabaseOutput(const std::string& target, const RunInfo& run,
                                               const std::vector<Limit>& limits) {
    return std::make_unique<Database>(target, run, limits);
}
