/*
 * Picks the back end for a database target, groups frames into transactions and offers the result
 * as an Output of the run. DatabaseRows turns each row into a FrameResult and hands it to
 * ResultsDb::Add, which calls the back end's virtual methods to begin, insert and commit. The
 * first problem closes the database, and later rows are skipped.
 */
#include "results_db.h"

#include "module.h"

namespace y16tool {

#if defined(Y16INDEX_HAVE_SQLITE)
std::unique_ptr<ResultsDb> OpenSqliteResults(const std::string& path, const RunInfo& run,
                                             std::string& problem);
#endif
#if defined(Y16INDEX_HAVE_POSTGRES)

namespace {

using OpenPostgres = std::unique_ptr<ResultsDb> (*)(const std::string& connection,
                                                    const RunInfo& run, std::string& problem);

// libpq and what it loads live in the module y16index-postgres.so, loaded
// the first time a PostgreSQL database is asked for.
std::unique_ptr<ResultsDb> OpenPostgresResults(const std::string& connection, const RunInfo& run,
                                               std::string& problem) {
    void* entry = ModuleSymbol("postgres", "y16index_postgres", problem);
    // The module's entry takes no arguments and returns the opening function, so there are two
    // calls: one to fetch it, one to open.
    return entry ? reinterpret_cast<OpenPostgres (*)()>(entry)()(connection, run, problem)
                 : nullptr;
}

}  // namespace
#endif

std::string ResultsDb::Add(const FrameResult& frame) {
    if (!inTransaction_) {
        const std::string problem = BeginTransaction();
        if (!problem.empty()) return problem;
        // Set only after BEGIN succeeded, so a failed one leaves no batch to commit.
        inTransaction_ = true;
        pending_ = 0;
        batchStart_ = std::chrono::steady_clock::now();
    }
    const std::string problem = Insert(frame);
    if (!problem.empty()) return problem;
    // The age is looked at only when a frame arrives: with frames at 0, 0.6 and 1.2 seconds, the
    // third one commits all three.
    if (++pending_ >= kBatchFrames ||
        std::chrono::steady_clock::now() - batchStart_ > std::chrono::seconds(1))
        return CommitBatch();
    return "";
}

std::string ResultsDb::CommitBatch() {
    if (!inTransaction_) return "";
    // Cleared before the commit, so that a failed commit is not tried again by CommitQuietly in
    // the destructor.
    inTransaction_ = false;
    return CommitTransaction();
}

std::string ResultsDb::Finish(const std::string& finishedUtc) {
    const std::string problem = CommitBatch();
    // If the last batch fails to commit, the run is not marked complete.
    return problem.empty() ? MarkComplete(finishedUtc) : problem;
}

// Drops the problem, as a destructor cannot return it. The back end's own destructor must call
// this: in ~ResultsDb the overridden CommitTransaction would already be gone.
void ResultsDb::CommitQuietly() { CommitBatch(); }

std::unique_ptr<ResultsDb> OpenResultsDb(const std::string& target, const RunInfo& run,
                                         std::string& problem) {
    if (IsPostgresConnection(target)) {
#if defined(Y16INDEX_HAVE_POSTGRES)
        return OpenPostgresResults(target, run, problem);
#else
        problem = "this y16index was built without PostgreSQL (libpq)";
        return nullptr;
#endif
    }
#if defined(Y16INDEX_HAVE_SQLITE)
    return OpenSqliteResults(target, run, problem);
#else
    (void)run;
    problem = "this y16index was built without SQLite";
    return nullptr;
#endif
}

namespace {

// A null db_ means that opening failed, writing failed or the run has finished; each method tests
// it first.
class DatabaseRows final : public Output {
public:
    DatabaseRows(const std::string& target, const RunInfo& run, const std::vector<Limit>& limits)
        : shown_(WithoutPassword(target)), judged_(!limits.empty()), limits_(limits) {
        std::string problem;
        db_ = OpenResultsDb(target, run, problem);
        if (!db_) Fail(shown_, "results database: " + problem);
    }

    void Add(const Row& row, const FrameView&) override {
        if (!db_) return;
        FrameResult result;
        result.file = row.input;
        result.frame = row.frame;
        result.figures = row.figures;
        result.judged = judged_;
        result.passed = row.verdict.Passed();
        // The verdict holds indexes into the limits, so limits_ must be the list the frame was
        // judged by, in the same order.
        result.failed = FailedText(limits_, row.verdict);
        Check(db_->Add(result));
    }

    // An input's frames are committed together once it ends.
    void EndInput(size_t, const std::string&) override {
        if (db_) Check(db_->CommitBatch());
    }

    bool Finish() override {
        if (db_) Check(db_->Finish(UtcTimestamp()));
        // Closes the database here instead of when the output is destroyed; after a failure Check
        // has already done so.
        db_.reset();
        return !Failed();
    }

private:
    void Check(const std::string& problem) {
        if (problem.empty()) return;
        Fail(shown_, "results database: " + problem);
        db_.reset();  // keeps what was committed; the run stays incomplete
    }

    std::string shown_;
    bool judged_;
    std::vector<Limit> limits_;
    std::unique_ptr<ResultsDb> db_;
};

}  // namespace

std::unique_ptr<Output> DatabaseOutput(const std::string& target, const RunInfo& run,
                                       const std::vector<Limit>& limits) {
    // Returns an output even when the database could not be opened; it then ignores its rows.
    return std::make_unique<DatabaseRows>(target, run, limits);
}

}  // namespace y16tool
