/*
 * Keeps the rows of one run in a SQLite file of its own until a results database can take them.
 * Create makes the file and records the run, AddInput, AddFrames and SetEnd fill it, and SendTo
 * replays it into a ResultsStore in the order run, inputs, frames, end. Waiting finds files that
 * earlier processes left for the same target. The file lock taken in Open and held until the
 * object is destroyed tells a live run's file from a left one. Methods that can fail return the
 * problem as text, empty on success.
 */
#include "spool.h"

#include <dirent.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "sqlite_statement.h"

namespace y16tool {

namespace {

// The INSERT statements below name no columns, so the order here must match the order in which
// their values are bound. A frame's seq is its place in the whole run, counted from 0 across
// inputs, while its frame column is the index within its file.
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

// Makes `folder` and its missing parents, each private to this user.
std::string MakeFolder(const std::string& folder) {
    // Each prefix that ends before a slash or at the end is made in turn: "/a/b" gives "/a", then
    // "/a/b". Starting at 1 keeps a leading slash from yielding an empty name.
    for (size_t at = 1; at <= folder.size(); ++at) {
        if (at < folder.size() && folder[at] != '/') continue;
        const std::string part = folder.substr(0, at);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
            return part + ": " + std::strerror(errno);
    }
    // EEXIST is accepted above even when the existing name is a plain file; this test catches
    // that.
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        return folder + ": not a folder";
    return "";
}

bool EndsWith(const std::string& text, const std::string& end) {
    // The size is compared first because the subtraction is unsigned and would wrap for a text
    // shorter than the ending.
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

}  // namespace

// The database is closed before the lock's descriptor: closing any descriptor of a file drops the
// POSIX locks the process holds on it, SQLite's included.
Spool::~Spool() {
    sqlite3_close(db_);
    if (lock_ >= 0) ::close(lock_);  // releases the lock
}

// SQLite keeps only the latest error of a connection, so this has to be called before the next
// call on db_.
std::string Spool::Problem() const { return path_ + ": " + sqlite3_errmsg(db_); }

std::string Spool::Exec(const char* sql) {
    return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK ? "" : Problem();
}

// A live run's file is locked from before its first byte: a file that
// cannot be locked at once is some live run's.
std::string Spool::Open(const std::string& path, bool create) {
    path_ = path;
    // O_EXCL makes creation fail if the file exists, so a run never writes into another's spool.
    // O_CLOEXEC keeps child processes from inheriting the descriptor, which would hold the lock
    // after this process ends.
    lock_ = ::open(path.c_str(),
                   create ? O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC : O_RDWR | O_CLOEXEC, 0600);
    if (lock_ < 0) return path + ": " + std::strerror(errno);
    if (::flock(lock_, LOCK_EX | LOCK_NB) != 0) return path + ": in use by a live run";
    // Without the create flag SQLite needs the file to exist already; the empty one just made
    // above counts as an empty database. A failed open usually still leaves a handle, which
    // Problem reads and the destructor closes.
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
    // The file is named after the run's uid, which gives each run its own file in a shared folder.
    problem = spool->Open(folder + "/" + run.uid + ".spool", true);
    if (!problem.empty()) return nullptr;
    Statement insert(spool->db_, "INSERT INTO run VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    if (!insert.Ok()) {
        problem = spool->Problem();
        return nullptr;
    }
    // Same order as the columns of the run table; SQLite numbers parameters from 1, hence i + 1
    // below.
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

// The spools returned stay open and locked, so another process looking at the same moment skips
// them and no run is sent by two at once. They come in directory order, not by age. The target
// must match as text: the same database written differently is not found.
std::vector<std::unique_ptr<Spool>> Spool::Waiting(const std::string& folder,
                                                   const std::string& shownTarget) {
    std::vector<std::unique_ptr<Spool>> waiting;
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return waiting;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (!EndsWith(name, ".spool")) continue;
        std::unique_ptr<Spool> spool(new Spool);
        // Passes over the files of live runs, whose lock is taken, and whatever else cannot be
        // opened, without reporting them.
        if (!spool->Open(folder + "/" + name, false).empty()) continue;
        Statement target(spool->db_, "SELECT target FROM run");
        if (target.Ok() && target.Step() && target.TextAt(0) == shownTarget)
            waiting.push_back(std::move(spool));
    }
    ::closedir(dir);
    return waiting;
}

std::string Spool::AddInput(size_t position, const InputStart& in) {
    // Position is the primary key, so adding an input again leaves its first row as it was.
    Statement insert(db_, "INSERT OR IGNORE INTO inputs VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)");
    if (!insert.Ok()) return Problem();
    insert.Int(1, static_cast<int64_t>(position));
    insert.Text(2, in.name, false);
    insert.Text(3, in.kind, false);
    for (int i = 0; i < 2; ++i) {
        const int32_t size = i == 0 ? in.width : in.height;
        // A size that is not positive is left unbound, which SQLite stores as NULL.
        if (size > 0) insert.Int(4 + i, size);
    }
    const std::string* texts[] = {&in.vendor, &in.model, &in.serial, &in.firmware};
    for (int i = 0; i < 4; ++i) insert.Text(6 + i, *texts[i]);
    return insert.Done() ? "" : Problem();
}

// Stores the batch whole or not at all. `first` is the seq of frames[0]: if a run spools 8193
// frames from its start they get seq 0 to 8192, and the next batch must begin at 8193. A seq
// already present breaks the primary key and rolls the batch back.
std::string Spool::AddFrames(uint64_t first, const FrameResult* frames, size_t count) {
    std::string problem = Exec("BEGIN IMMEDIATE");
    if (!problem.empty()) return problem;
    Statement insert(db_, "INSERT INTO frames VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    if (!insert.Ok()) problem = Problem();
    for (size_t i = 0; problem.empty() && i < count; ++i) {
        const FrameResult& f = frames[i];
        insert.Reset();
        insert.Int(1, static_cast<int64_t>(first + i));
        insert.Frame(f);
        if (!insert.Done()) problem = Problem();
    }
    if (problem.empty()) problem = Exec("COMMIT");
    // The first problem is already copied, so the rollback's own result cannot replace it.
    if (!problem.empty()) Exec("ROLLBACK");
    return problem;
}

// The end and its problems share one transaction, so that SendTo does not find an end with only
// some of its problems.
std::string Spool::SetEnd(const RunEnd& end) {
    std::string problem = Exec("BEGIN IMMEDIATE");
    if (!problem.empty()) return problem;
    {
        // The inner block destroys both statements before the transaction is committed or rolled
        // back.
        Statement insert(db_, "INSERT INTO ending VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
        if (!insert.Ok()) return Problem();
        insert.Text(1, end.finished);
        insert.Text(2, end.status);
        insert.Text(3, end.verdict);
        insert.Int(4, end.exitStatus);
        // Left as NULL when -1; SendTo turns NULL back into -1, which keeps "not given" apart from
        // a real 0.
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

// With seq 0 to 511 in the file, from 256 gives 256. DatabaseRows compares the result with 0 to
// tell whether the spool still holds anything unsent.
uint64_t Spool::FramesFrom(uint64_t from) {
    Statement count(db_, "SELECT count(*) FROM frames WHERE seq >= ?");
    if (!count.Ok()) return 0;
    count.Int(1, static_cast<int64_t>(from));
    return count.Step() ? static_cast<uint64_t>(count.IntAt(0)) : 0;
}

// Can be called again after a lost connection: BeginRun says how many frames the database holds
// and sending goes on from there. `framesStored` moves on after each stored batch, so the caller
// knows the progress even when a later batch fails.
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
        // All inputs are sent on every call; the store keeps each position once.
        problem = store.AddInput(static_cast<size_t>(inputs.IntAt(0)), in);
    }
    Statement frames(db_,
                     "SELECT file, frame, halfDiff, mean, stdDev, nonUniformity,"
                     " contrastToNoise, verdict, failed FROM frames WHERE seq >= ?"
                     " ORDER BY seq LIMIT ?");
    // framesStored serves as both a count and the next seq to send, which works because a run's
    // frames are committed in order from 0. With 600 frames spooled and 100 stored, the batches
    // are seq 100 to 355 and 356 to 599, and the next, empty one ends the loop.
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
            // A NULL verdict means the frame was not judged; passed has no meaning then.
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
    // Success, not a problem: a live run sends its spooled frames before it has an end, and a run
    // that was killed never wrote one. The database then keeps the run as incomplete.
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
    // Rowid order is the order in which SetEnd inserted them.
    Statement problems(db_, "SELECT input, message FROM problems ORDER BY rowid");
    while (problems.Ok() && problems.Step())
        end.problems.push_back(InputProblem{problems.TextAt(0), problems.TextAt(1)});
    return store.EndRun(end);
}

// Works while the file is still open: the names go at once, so Waiting no longer finds it, and the
// contents go when the descriptors are closed.
void Spool::Remove() {
    ::unlink(path_.c_str());
    // Side files SQLite may keep beside a database; one that does not exist is simply passed over.
    for (const char* suffix : {"-journal", "-wal", "-shm"}) ::unlink((path_ + suffix).c_str());
}

}  // namespace y16tool
