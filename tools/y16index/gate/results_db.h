// The results database: every evaluated frame appended to SQLite (a file
// path) or PostgreSQL (a connection string), with the run it belongs to, its
// inputs, how it ended and its problems.
#ifndef Y16INDEX_TOOL_GATE_RESULTS_DB_H
#define Y16INDEX_TOOL_GATE_RESULTS_DB_H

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
// the table y16index_schema (PostgreSQL). Version 1 files are migrated.
constexpr int kResultsSchemaVersion = 2;

struct FrameResult {
    std::string file;
    uint64_t frame = 0;  // index within its file
    IndexofY16 figures{};
    bool judged = false;  // limits were set: verdict and failed are stored, else NULL
    bool passed = true;
    std::string failed;
};

// How a run ended, as the runs table keeps it. Empty texts and the values
// marked are stored as NULL.
struct RunEnd {
    std::string finished;  // UTC
    std::string status;    // RunStatusName()
    std::string verdict;   // "pass", "fail", or "" without limits
    int exitStatus = 0;
    int64_t framesAsked = -1;  // -1: NULL
    uint64_t evaluated = 0, failed = 0, damaged = 0, lost = 0;
    int32_t width = 0, height = 0;  // 0: NULL, no input opened
    std::string rectA, rectB;       // "left,top,right,bottom"
    std::vector<InputProblem> problems;
};

// One connection to a results database. Every call is idempotent for the
// same run, so that what a lost connection left unsure can be sent again.
class ResultsStore {
public:
    virtual ~ResultsStore() = default;
    // Finds the run by its uid, or adds it as incomplete. `framesStored`: how
    // many of its frames the database holds; a run's frames are committed in
    // order, so those are its first ones.
    virtual std::string BeginRun(const RunInfo& run, uint64_t& framesStored) = 0;
    // Kept once per run and position.
    virtual std::string AddInput(size_t position, const InputStart& input) = 0;
    // In one transaction.
    virtual std::string AddFrames(const FrameResult* frames, size_t count) = 0;
    // The run's end and its problems, in one transaction; a run that has
    // ended already is left as it is.
    virtual std::string EndRun(const RunEnd& end) = 0;
    // Whether the last problem was the server going away, which is worth
    // waiting out, rather than a refusal.
    virtual bool Lost() const { return false; }
};

// Opens the database, creating its tables on first use or migrating them.
// Null and the problem when it cannot; `outage` then says the server could
// not be reached (or was starting or stopping), as opposed to refusing.
std::unique_ptr<ResultsStore> OpenResultsStore(const std::string& target, std::string& problem,
                                               bool& outage);

// Frames are sent in batches: at each input's end, every kBatchFrames frames
// and at least once a second, so a slow camera's frames are not held back
// and a killed run loses at most the open batch.
constexpr size_t kBatchFrames = 256;
// Frames that wait for a server in memory; beyond, they go to the spool.
constexpr size_t kMemoryFrames = 8192;

// Where rows wait by default: $XDG_STATE_HOME/y16index/spool, else
// ~/.local/state/y16index/spool.
std::string DefaultSpoolFolder();

struct DatabaseSettings {
    std::string target;  // --db
    std::string spool;   // --spool folder
    bool required = false;
};

// The results database as an output of the run. A database that refuses
// (not a results database, no such database, no right) is said at once and
// the run goes on without it. A PostgreSQL server that cannot be reached, or
// goes away, is waited for: its rows wait in memory, then in the spool, and
// are sent when it is back, in this run or the next one on the same database.
// With `required`, a database that cannot be reached at the start is
// `refusal`, and the output is null.
std::unique_ptr<Output> DatabaseOutput(const DatabaseSettings& settings, const RunInfo& run,
                                       const std::vector<Limit>& limits, std::string& refusal);
}  // namespace y16tool

#endif
