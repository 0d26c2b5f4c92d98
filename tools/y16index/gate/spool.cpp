#include "spool.h"

#include <dirent.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>

namespace y16tool {

namespace {

const char* const kSpoolSchema =
    "CREATE TABLE run (target TEXT NOT NULL, uid TEXT NOT NULL, started TEXT NOT NULL,"
    " host TEXT NOT NULL, station TEXT NOT NULL, operator TEXT, tool_version TEXT NOT NULL,"
    " command_line TEXT NOT NULL, label TEXT, limits TEXT);"
    "CREATE TABLE ending (finished TEXT NOT NULL, status TEXT NOT NULL, verdict TEXT,"
    " exit_status INTEGER, frames_asked INTEGER, frames_evaluated INTEGER, frames_failed INTEGER,"
    " frames_damaged INTEGER, frames_lost INTEGER, width INTEGER, height INTEGER, rect_a TEXT,"
    " rect_b TEXT);"
    "CREATE TABLE inputs (position INTEGER PRIMARY KEY, name TEXT NOT NULL, kind TEXT NOT NULL,"
    " width INTEGER, height INTEGER, vendor TEXT, model TEXT, serial TEXT, firmware TEXT);"
    "CREATE TABLE problems (input TEXT, message TEXT NOT NULL);"
    "CREATE TABLE frames (seq INTEGER PRIMARY KEY, file TEXT NOT NULL, frame INTEGER NOT NULL,"
    " halfDiff INTEGER NOT NULL, mean REAL, stdDev REAL, nonUniformity REAL,"
    " contrastToNoise REAL, verdict TEXT, failed TEXT);";

// A prepared statement that finalizes itself; binds texts ("" as NULL where
// asked) and numbers by position from 1.
class Statement {
public:
    Statement(sqlite3* db, const char* sql) {
        if (sqlite3_prepare_v2(db, sql, -1, &s_, nullptr) != SQLITE_OK) s_ = nullptr;
    }
    ~Statement() { sqlite3_finalize(s_); }
    bool Ok() const { return s_ != nullptr; }
    void Text(int i, const std::string& text, bool emptyIsNull = true) {
        if (emptyIsNull && text.empty()) sqlite3_bind_null(s_, i);
        else sqlite3_bind_text(s_, i, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    }
    void Int(int i, int64_t value) { sqlite3_bind_int64(s_, i, value); }
    void Double(int i, double value) {
        if (std::isnan(value)) sqlite3_bind_null(s_, i);
        else sqlite3_bind_double(s_, i, value);
    }
    bool Step() { return sqlite3_step(s_) == SQLITE_ROW; }
    bool Done() { return sqlite3_step(s_) == SQLITE_DONE; }
    void Reset() { sqlite3_reset(s_); }
    std::string TextAt(int i) const {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(s_, i));
        return text ? std::string(text, sqlite3_column_bytes(s_, i)) : std::string();
    }
    int64_t IntAt(int i) const { return sqlite3_column_int64(s_, i); }
    bool NullAt(int i) const { return sqlite3_column_type(s_, i) == SQLITE_NULL; }
    double DoubleAt(int i) const {
        return NullAt(i) ? std::numeric_limits<double>::quiet_NaN() : sqlite3_column_double(s_, i);
    }

private:
    sqlite3_stmt* s_ = nullptr;
};

// Makes `folder` and its missing parents, each private to this user.
std::string MakeFolder(const std::string& folder) {
    for (size_t at = 1; at <= folder.size(); ++at) {
        if (at < folder.size() && folder[at] != '/') continue;
        const std::string part = folder.substr(0, at);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
            return part + ": " + std::strerror(errno);
    }
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        return folder + ": not a folder";
    return "";
}

bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

}  // namespace

Spool::~Spool() {
    sqlite3_close(db_);
    if (lock_ >= 0) ::close(lock_);  // releases the lock
}

std::string Spool::Problem() const { return path_ + ": " + sqlite3_errmsg(db_); }

std::string Spool::Exec(const char* sql) {
    return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK ? "" : Problem();
}

// A live run's file is locked from before its first byte: a file that
// cannot be locked at once is some live run's.
std::string Spool::Open(const std::string& path, bool create) {
    path_ = path;
    lock_ = ::open(path.c_str(),
                   create ? O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC : O_RDWR | O_CLOEXEC, 0600);
    if (lock_ < 0) return path + ": " + std::strerror(errno);
    if (::flock(lock_, LOCK_EX | LOCK_NB) != 0) return path + ": in use by a live run";
    if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
        return Problem();
    sqlite3_busy_timeout(db_, 5000);
    return create ? Exec(kSpoolSchema) : "";
}

std::unique_ptr<Spool> Spool::Create(const std::string& folder, const std::string& shownTarget,
                                     const RunInfo& run, std::string& problem) {
    problem = MakeFolder(folder);
    if (!problem.empty()) return nullptr;
    std::unique_ptr<Spool> spool(new Spool);
    problem = spool->Open(folder + "/" + run.uid + ".spool", true);
    if (!problem.empty()) return nullptr;
    Statement insert(spool->db_, "INSERT INTO run VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    if (!insert.Ok()) {
        problem = spool->Problem();
        return nullptr;
    }
    const std::string* texts[] = {
        &shownTarget,      &run.uid,         &run.started,     &run.host,  &run.station,
        &run.operatorName, &run.toolVersion, &run.commandLine, &run.label, &run.limits};
    for (int i = 0; i < 10; ++i) insert.Text(i + 1, *texts[i]);
    if (!insert.Done()) {
        problem = spool->Problem();
        return nullptr;
    }
    return spool;
}

std::vector<std::unique_ptr<Spool>> Spool::Waiting(const std::string& folder,
                                                   const std::string& shownTarget) {
    std::vector<std::unique_ptr<Spool>> waiting;
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return waiting;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (!EndsWith(name, ".spool")) continue;
        std::unique_ptr<Spool> spool(new Spool);
        if (!spool->Open(folder + "/" + name, false).empty()) continue;
        Statement target(spool->db_, "SELECT target FROM run");
        if (target.Ok() && target.Step() && target.TextAt(0) == shownTarget)
            waiting.push_back(std::move(spool));
    }
    ::closedir(dir);
    return waiting;
}

std::string Spool::AddInput(size_t position, const InputStart& in) {
    Statement insert(db_, "INSERT OR IGNORE INTO inputs VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)");
    if (!insert.Ok()) return Problem();
    insert.Int(1, static_cast<int64_t>(position));
    insert.Text(2, in.name, false);
    insert.Text(3, in.kind, false);
    for (int i = 0; i < 2; ++i) {
        const int32_t size = i == 0 ? in.width : in.height;
        if (size > 0) insert.Int(4 + i, size);
    }
    const std::string* texts[] = {&in.vendor, &in.model, &in.serial, &in.firmware};
    for (int i = 0; i < 4; ++i) insert.Text(6 + i, *texts[i]);
    return insert.Done() ? "" : Problem();
}

std::string Spool::AddFrames(uint64_t first, const FrameResult* frames, size_t count) {
    std::string problem = Exec("BEGIN IMMEDIATE");
    if (!problem.empty()) return problem;
    Statement insert(db_, "INSERT INTO frames VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    if (!insert.Ok()) problem = Problem();
    for (size_t i = 0; problem.empty() && i < count; ++i) {
        const FrameResult& f = frames[i];
        insert.Reset();
        insert.Int(1, static_cast<int64_t>(first + i));
        insert.Text(2, f.file, false);
        insert.Int(3, static_cast<int64_t>(f.frame));
        insert.Int(4, f.figures.halfDiff);
        insert.Double(5, f.figures.mean);
        insert.Double(6, f.figures.stdDev);
        insert.Double(7, f.figures.nonUniformity);
        insert.Double(8, f.figures.contrastToNoise);
        insert.Text(9, f.judged ? (f.passed ? "pass" : "fail") : "");
        if (f.judged) insert.Text(10, f.failed, false);
        else insert.Text(10, "");
        if (!insert.Done()) problem = Problem();
    }
    if (problem.empty()) problem = Exec("COMMIT");
    if (!problem.empty()) Exec("ROLLBACK");
    return problem;
}

std::string Spool::SetEnd(const RunEnd& end) {
    std::string problem = Exec("BEGIN IMMEDIATE");
    if (!problem.empty()) return problem;
    {
        Statement insert(db_, "INSERT INTO ending VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
        if (!insert.Ok()) return Problem();
        insert.Text(1, end.finished);
        insert.Text(2, end.status);
        insert.Text(3, end.verdict);
        insert.Int(4, end.exitStatus);
        if (end.framesAsked >= 0) insert.Int(5, end.framesAsked);
        const uint64_t counts[] = {end.evaluated, end.failed, end.damaged, end.lost};
        for (int i = 0; i < 4; ++i) insert.Int(6 + i, static_cast<int64_t>(counts[i]));
        if (end.width > 0) insert.Int(10, end.width);
        if (end.height > 0) insert.Int(11, end.height);
        insert.Text(12, end.rectA);
        insert.Text(13, end.rectB);
        if (!insert.Done()) problem = Problem();
        Statement problems(db_, "INSERT INTO problems VALUES (?, ?)");
        for (const InputProblem& p : end.problems) {
            if (!problem.empty() || !problems.Ok()) break;
            problems.Reset();
            problems.Text(1, p.input);
            problems.Text(2, p.message, false);
            if (!problems.Done()) problem = Problem();
        }
    }
    if (problem.empty()) problem = Exec("COMMIT");
    if (!problem.empty()) Exec("ROLLBACK");
    return problem;
}

uint64_t Spool::FramesFrom(uint64_t from) {
    Statement count(db_, "SELECT count(*) FROM frames WHERE seq >= ?");
    if (!count.Ok()) return 0;
    count.Int(1, static_cast<int64_t>(from));
    return count.Step() ? static_cast<uint64_t>(count.IntAt(0)) : 0;
}

std::string Spool::SendTo(ResultsStore& store, uint64_t& framesStored) {
    RunInfo run;
    {
        Statement read(db_,
                       "SELECT uid, started, host, station, operator, tool_version, command_line,"
                       " label, limits FROM run");
        if (!read.Ok() || !read.Step()) return path_ + ": holds no run";
        std::string* texts[] = {&run.uid,         &run.started,      &run.host,
                                &run.station,     &run.operatorName, &run.toolVersion,
                                &run.commandLine, &run.label,        &run.limits};
        for (int i = 0; i < 9; ++i) *texts[i] = read.TextAt(i);
    }
    std::string problem = store.BeginRun(run, framesStored);
    Statement inputs(db_,
                     "SELECT position, name, kind, width, height, vendor, model, serial,"
                     " firmware FROM inputs ORDER BY position");
    while (problem.empty() && inputs.Ok() && inputs.Step()) {
        InputStart in;
        in.name = inputs.TextAt(1);
        in.kind = inputs.TextAt(2);
        in.width = static_cast<int32_t>(inputs.IntAt(3));
        in.height = static_cast<int32_t>(inputs.IntAt(4));
        in.vendor = inputs.TextAt(5);
        in.model = inputs.TextAt(6);
        in.serial = inputs.TextAt(7);
        in.firmware = inputs.TextAt(8);
        problem = store.AddInput(static_cast<size_t>(inputs.IntAt(0)), in);
    }
    Statement frames(db_,
                     "SELECT file, frame, halfDiff, mean, stdDev, nonUniformity,"
                     " contrastToNoise, verdict, failed FROM frames WHERE seq >= ?"
                     " ORDER BY seq LIMIT ?");
    while (problem.empty() && frames.Ok()) {
        frames.Reset();
        frames.Int(1, static_cast<int64_t>(framesStored));
        frames.Int(2, static_cast<int64_t>(kBatchFrames));
        std::vector<FrameResult> batch;
        while (frames.Step()) {
            FrameResult f;
            f.file = frames.TextAt(0);
            f.frame = static_cast<uint64_t>(frames.IntAt(1));
            f.figures.halfDiff = static_cast<int32_t>(frames.IntAt(2));
            f.figures.mean = frames.DoubleAt(3);
            f.figures.stdDev = frames.DoubleAt(4);
            f.figures.nonUniformity = frames.DoubleAt(5);
            f.figures.contrastToNoise = frames.DoubleAt(6);
            f.judged = !frames.NullAt(7);
            f.passed = frames.TextAt(7) == "pass";
            f.failed = frames.TextAt(8);
            batch.push_back(std::move(f));
        }
        if (batch.empty()) break;
        problem = store.AddFrames(batch.data(), batch.size());
        if (problem.empty()) framesStored += batch.size();
    }
    if (!problem.empty()) return problem;
    Statement ending(db_,
                     "SELECT finished, status, verdict, exit_status, frames_asked,"
                     " frames_evaluated, frames_failed, frames_damaged, frames_lost, width,"
                     " height, rect_a, rect_b FROM ending");
    if (!ending.Ok() || !ending.Step()) return "";  // the run has not ended
    RunEnd end;
    end.finished = ending.TextAt(0);
    end.status = ending.TextAt(1);
    end.verdict = ending.TextAt(2);
    end.exitStatus = static_cast<int>(ending.IntAt(3));
    end.framesAsked = ending.NullAt(4) ? -1 : ending.IntAt(4);
    uint64_t* counts[] = {&end.evaluated, &end.failed, &end.damaged, &end.lost};
    for (int i = 0; i < 4; ++i) *counts[i] = static_cast<uint64_t>(ending.IntAt(5 + i));
    end.width = static_cast<int32_t>(ending.IntAt(9));
    end.height = static_cast<int32_t>(ending.IntAt(10));
    end.rectA = ending.TextAt(11);
    end.rectB = ending.TextAt(12);
    Statement problems(db_, "SELECT input, message FROM problems ORDER BY rowid");
    while (problems.Ok() && problems.Step())
        end.problems.push_back(InputProblem{problems.TextAt(0), problems.TextAt(1)});
    return store.EndRun(end);
}

void Spool::Remove() {
    ::unlink(path_.c_str());
    for (const char* suffix : {"-journal", "-wal", "-shm"}) ::unlink((path_ + suffix).c_str());
}

}  // namespace y16tool
