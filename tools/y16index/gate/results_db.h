// The results database: every evaluated frame appended to SQLite (a file
// path) or PostgreSQL (a connection string), with the run it belongs to.
#ifndef Y16INDEX_TOOL_GATE_RESULTS_DB_H
#define Y16INDEX_TOOL_GATE_RESULTS_DB_H

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "GetIndexofY16.h"
#include "output.h"
#include "run_info.h"
#include "verdict.h"

namespace y16tool {

// Bumped whenever the tables change; kept in PRAGMA user_version (SQLite) or
// the table y16index_schema (PostgreSQL).
constexpr int kResultsSchemaVersion = 1;

struct FrameResult {
    std::string file;
    uint64_t frame = 0;  // index within its file
    IndexofY16 figures{};
    bool judged = false;  // limits were set: verdict and failed are stored, else NULL
    bool passed = true;
    std::string failed;
};

class ResultsDb {
public:
    virtual ~ResultsDb() = default;

    // Frames are committed in batches: at CommitBatch, every kBatchFrames
    // frames, and at least once a second, so a slow camera's frames are
    // not held back and a killed run loses at most the open batch.
    std::string Add(const FrameResult& frame);
    std::string CommitBatch();
    // Commits and marks the run complete.
    std::string Finish(const std::string& finishedUtc);

    static constexpr int kBatchFrames = 256;

protected:
    virtual std::string BeginTransaction() = 0;
    virtual std::string Insert(const FrameResult& frame) = 0;
    virtual std::string CommitTransaction() = 0;
    virtual std::string MarkComplete(const std::string& finishedUtc) = 0;
    // For the destructors of the back ends: keeps what was added, the run stays incomplete.
    void CommitQuietly();

private:
    bool inTransaction_ = false;
    int pending_ = 0;
    std::chrono::steady_clock::time_point batchStart_;
};

// Opens the database, creating its tables on first use, and records the run
// as incomplete. Returns nullptr and the problem when it cannot.
std::unique_ptr<ResultsDb> OpenResultsDb(const std::string& target, const RunInfo& run,
                                         std::string& problem);

// The results database as an output of the run. A database that cannot be
// opened or written is said at once; the run goes on without it.
std::unique_ptr<Output> DatabaseOutput(const std::string& target, const RunInfo& run,
                                       const std::vector<Limit>& limits);
}  // namespace y16tool

#endif
