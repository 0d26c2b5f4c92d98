#include "results_db.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <deque>

#include "diagnostics.h"
#include "module.h"
#if defined(Y16INDEX_HAVE_SQLITE)
#  include "spool.h"
#endif

namespace y16tool {

#if defined(Y16INDEX_HAVE_SQLITE)
std::unique_ptr<ResultsStore> OpenSqliteResults(const std::string& path, std::string& problem);
#endif

namespace {

#if defined(Y16INDEX_HAVE_POSTGRES)
using OpenPostgres = std::unique_ptr<ResultsStore> (*)(const std::string& connection,
                                                       std::string& problem, bool& outage);

// libpq and what it loads live in the module y16index-postgres.so, loaded
// the first time a PostgreSQL database is asked for.
std::unique_ptr<ResultsStore> OpenPostgresResults(const std::string& connection,
                                                  std::string& problem, bool& outage) {
    void* entry = ModuleSymbol("postgres", "y16index_postgres", problem);
    return entry ? reinterpret_cast<OpenPostgres (*)()>(entry)()(connection, problem, outage)
                 : nullptr;
}
#endif

}  // namespace

std::unique_ptr<ResultsStore> OpenResultsStore(const std::string& target, std::string& problem,
                                               bool& outage) {
    outage = false;
    if (IsPostgresConnection(target)) {
#if defined(Y16INDEX_HAVE_POSTGRES)
        return OpenPostgresResults(target, problem, outage);
#else
        problem = "this y16index was built without PostgreSQL (libpq)";
        return nullptr;
#endif
    }
#if defined(Y16INDEX_HAVE_SQLITE)
    return OpenSqliteResults(target, problem);
#else
    problem = "this y16index was built without SQLite";
    return nullptr;
#endif
}

std::string DefaultSpoolFolder() {
    const char* state = std::getenv("XDG_STATE_HOME");
    if (state != nullptr && state[0] == '/') return std::string(state) + "/y16index/spool";
    const char* home = std::getenv("HOME");
    std::string base = home != nullptr && home[0] == '/' ? home : "";
    if (base.empty()) {
        const passwd* user = ::getpwuid(::getuid());
        base = user != nullptr && user->pw_dir != nullptr ? user->pw_dir : "/tmp";
    }
    return base + "/.local/state/y16index/spool";
}

namespace {

using Clock = std::chrono::steady_clock;

#if !defined(Y16INDEX_HAVE_SQLITE)
// Without SQLite there is no spool: rows wait in memory only.
class Spool {
public:
    static std::unique_ptr<Spool> Create(const std::string&, const std::string&, const RunInfo&,
                                         std::string& problem) {
        problem = "this y16index was built without SQLite, which the spool needs";
        return nullptr;
    }
    static std::vector<std::unique_ptr<Spool>> Waiting(const std::string&, const std::string&) {
        return {};
    }
    std::string AddInput(size_t, const InputStart&) { return ""; }
    std::string AddFrames(uint64_t, const FrameResult*, size_t) { return ""; }
    std::string SetEnd(const RunEnd&) { return ""; }
    std::string SendTo(ResultsStore&, uint64_t&) { return ""; }
    uint64_t FramesFrom(uint64_t) { return 0; }
    const std::string& Path() const { return path_; }
    void Remove() {}

private:
    std::string path_;
};
#endif

// The database's side of the run. Frames wait in memory until they are
// stored, in order; while the server is away, at most kMemoryFrames of
// them, the rest in the spool. Every frame below `stored_` is in the
// database; the frames from there to `next_` are in the spool (those below
// the first one in memory) or in memory.
class DatabaseRows final : public Output {
public:
    DatabaseRows(const DatabaseSettings& settings, const RunInfo& run,
                 const std::vector<Limit>& limits)
        : settings_(settings),
          shown_(WithoutPassword(settings.target)),
          judged_(!limits.empty()),
          limits_(limits),
          run_(run) {}

    // Connects, or waits for the server; `problem` says why it cannot be
    // reached now. A required database is only tried: what to do then is
    // the caller's.
    void Start(std::string& problem) {
        bool outage = false;
        store_ = OpenResultsStore(settings_.target, problem, outage);
        if (!store_ && (!outage || settings_.required)) {
            if (!settings_.required) Give(problem);
            return;
        }
        // Earlier runs first: sending one makes it the connection's run.
        if (store_ && IsPostgresConnection(settings_.target)) SendEarlierRuns();
        if (store_) problem = Resume();
        if (dead_ || store_) return;
        if (settings_.required) return;
        Diagnose(shown_, "results database: " + problem + "; its rows wait until it is back");
        RetryLater();
    }

    void BeginInput(size_t inputIndex, const InputStart& start) override {
        if (dead_) return;
        if (inputs_.empty()) width_ = start.width, height_ = start.height;
        inputs_.emplace_back(inputIndex, start);
        if (spool_) Check(spool_->AddInput(inputIndex, start), false);
        if (store_) Check(store_->AddInput(inputIndex, start), true);
    }

    void Add(const Row& row, const FrameView&) override {
        if (dead_) return;
        if (next_ == 0) rectA_ = RectText(row.a), rectB_ = RectText(row.b);
        FrameResult result;
        result.file = row.input;
        result.frame = row.frame;
        result.figures = row.figures;
        result.judged = judged_;
        result.passed = row.verdict.Passed();
        result.failed = FailedText(limits_, row.verdict);
        memory_.push_back(std::move(result));
        ++next_;
        ++evaluated_;
        if (!row.verdict.Passed()) ++failed_;
        if (++unsent_ >= kBatchFrames || Clock::now() - batchStart_ > std::chrono::seconds(1))
            Flush();
        if (memory_.size() > kMemoryFrames) SpoolMemory();
    }

    // An input's frames are committed together once it ends.
    void EndInput(size_t, const std::string&) override {
        if (!dead_) Flush();
    }

    bool Finish(const RunOutcome& outcome) override {
        if (dead_) return !Failed();
        const RunEnd end = EndOf(outcome);
        // The end is the last chance in this run: the server is tried once more now.
        if (!store_) Reconnect();
        Flush();
        if (store_ && memory_.empty() && !spool_) Check(store_->EndRun(end), true);
        if (dead_) return false;
        if (store_) return !Failed();
        // What is left waits in the spool for the next run on this database.
        SpoolMemory();
        if (spool_) Check(spool_->SetEnd(end), false);
        if (dead_) return false;
        const uint64_t rows = next_ - stored_;
        Fail(shown_, "results database: " + std::to_string(rows) + (rows == 1 ? " row" : " rows") +
                         " and the run's end still wait in the spool, " + spool_->Path() +
                         "; the next run on this database sends them");
        return false;
    }

private:
    RunEnd EndOf(const RunOutcome& outcome) const {
        RunEnd end;
        end.finished = UtcTimestamp();
        end.status = RunStatusName(outcome.status);
        // Evaluated and failed are the frames this output was given, so the
        // record agrees with its frame rows.
        if (judged_)
            end.verdict = outcome.status == RunStatus::Complete && failed_ == 0 ? "pass" : "fail";
        end.exitStatus = outcome.exitStatus;
        end.framesAsked = outcome.framesAsked;
        end.evaluated = evaluated_;
        end.failed = failed_;
        end.damaged = outcome.damaged;
        end.lost = outcome.lost;
        end.width = width_;
        end.height = height_;
        end.rectA = rectA_;
        end.rectB = rectB_;
        end.problems = outcome.problems;
        return end;
    }

    // After (re)connecting: the run is found or added, what the database
    // already holds is dropped, and the inputs are added again (once each).
    std::string Resume() {
        uint64_t stored = 0;
        std::string problem = store_->BeginRun(run_, stored);
        stored_ = std::max(stored_, stored);
        for (const auto& [position, start] : inputs_)
            if (problem.empty()) problem = store_->AddInput(position, start);
        if (!problem.empty()) {
            const bool lost = store_->Lost();
            store_.reset();
            if (!lost) Give(problem);
        }
        return problem;
    }

    // Runs spooled earlier on this database, and left by their processes.
    void SendEarlierRuns() {
        uint64_t rows = 0, runs = 0;
        for (auto& spool : Spool::Waiting(settings_.spool, shown_)) {
            uint64_t stored = 0;
            const uint64_t before = spool->FramesFrom(0);
            const std::string problem = spool->SendTo(*store_, stored);
            if (!problem.empty()) {
                Diagnose(shown_,
                         "results database: " + spool->Path() + " stays in the spool: " + problem);
                if (store_->Lost()) break;
                continue;
            }
            spool->Remove();
            rows += before;
            ++runs;
        }
        if (runs > 0)
            Diagnose(shown_, "results database: sent " + std::to_string(runs) +
                                 " earlier runs from the spool, " + std::to_string(rows) + " rows");
    }

    void RetryLater() {
        store_.reset();
        // 0.25 s, doubled after each failure, up to 8 s.
        const auto wait = std::chrono::milliseconds(250 << std::min(attempts_, 5));
        ++attempts_;
        retryAt_ = Clock::now() + wait;
    }

    void Reconnect() {
        std::string problem;
        bool outage = false;
        store_ = OpenResultsStore(settings_.target, problem, outage);
        if (store_) problem = Resume();
        if (store_) {
            attempts_ = 0;
            return;
        }
        if (outage || problem.empty()) RetryLater();
        else Give(problem);
    }

    // Sends what waits, the spool's first. Without a server, tries again
    // once the backoff has passed.
    void Flush() {
        unsent_ = 0;
        batchStart_ = Clock::now();
        if (!store_ && !dead_ && Clock::now() >= retryAt_) Reconnect();
        if (!store_) return;
        if (spool_) {
            if (!Check(spool_->SendTo(*store_, stored_), true)) return;
            if (spool_->FramesFrom(stored_) == 0 && stored_ >= next_ - memory_.size()) {
                spool_->Remove();
                spool_.reset();
            }
        }
        while (!memory_.empty() && store_) {
            const uint64_t first = next_ - memory_.size();
            if (first < stored_) {  // already in the database
                memory_.erase(memory_.begin(),
                              memory_.begin() + static_cast<ptrdiff_t>(std::min<uint64_t>(
                                                    stored_ - first, memory_.size())));
                continue;
            }
            std::vector<FrameResult> batch(
                memory_.begin(),
                memory_.begin() + static_cast<ptrdiff_t>(std::min(kBatchFrames, memory_.size())));
            if (!Check(store_->AddFrames(batch.data(), batch.size()), true)) return;
            stored_ += batch.size();
        }
    }

    // Every frame in memory to the spool, made (with the run and its inputs)
    // the first time.
    void SpoolMemory() {
        if (memory_.empty() && spool_) return;
        if (!spool_) {
            std::string problem;
            spool_ = Spool::Create(settings_.spool, shown_, run_, problem);
            if (!spool_) return Give("cannot spool its rows: " + problem);
            for (const auto& [position, start] : inputs_)
                if (!Check(spool_->AddInput(position, start), false)) return;
        }
        std::vector<FrameResult> frames(memory_.begin(), memory_.end());
        if (!Check(spool_->AddFrames(next_ - memory_.size(), frames.data(), frames.size()), false))
            return;
        memory_.clear();
    }

    // False when `problem` is one. The server going away is waited for;
    // anything else ends the database's part in the run.
    bool Check(const std::string& problem, bool fromStore) {
        if (problem.empty()) return true;
        if (fromStore && store_ && store_->Lost()) {
            RetryLater();
            return false;
        }
        Give(problem);
        return false;
    }

    // Keeps what was stored; the run stays incomplete.
    void Give(const std::string& problem) {
        Fail(shown_, "results database: " + problem);
        dead_ = true;
        store_.reset();
        memory_.clear();
    }

    DatabaseSettings settings_;
    std::string shown_;
    bool judged_;
    std::vector<Limit> limits_;
    RunInfo run_;
    std::unique_ptr<ResultsStore> store_;  // null while the server is away
    std::unique_ptr<Spool> spool_;
    bool dead_ = false;
    std::vector<std::pair<size_t, InputStart>> inputs_;
    std::deque<FrameResult> memory_;
    uint64_t next_ = 0, stored_ = 0;
    uint64_t evaluated_ = 0, failed_ = 0;
    int32_t width_ = 0, height_ = 0;
    std::string rectA_, rectB_;
    size_t unsent_ = 0;
    Clock::time_point batchStart_ = Clock::now(), retryAt_;
    int attempts_ = 0;
};

}  // namespace

std::unique_ptr<Output> DatabaseOutput(const DatabaseSettings& settings, const RunInfo& run,
                                       const std::vector<Limit>& limits, std::string& refusal) {
    auto rows = std::make_unique<DatabaseRows>(settings, run, limits);
    std::string problem;
    rows->Start(problem);
    if (settings.required && !problem.empty()) {
        refusal = WithoutPassword(settings.target) + ": results database: " + problem;
        return nullptr;
    }
    return rows;
}

}  // namespace y16tool
