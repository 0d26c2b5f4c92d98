// The results database in an SQLite file. WAL mode and a busy timeout let
// several processes on one machine append to the same file at once.
#include <sqlite3.h>

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <memory>

#include "output_file.h"
#include "results_db.h"
#include "sqlite_statement.h"

namespace y16tool {

namespace {

// Version 1's tables, exactly, so that only a file this tool made is migrated.
const char* const kSchemaV1 =
    "CREATE TABLE runs ("
    " id INTEGER PRIMARY KEY,"
    " started TEXT NOT NULL,"
    " finished TEXT,"
    " host TEXT NOT NULL,"
    " tool_version TEXT NOT NULL,"
    " command_line TEXT NOT NULL,"
    " label TEXT,"
    " limits TEXT,"
    " status TEXT NOT NULL CHECK (status IN ('complete', 'incomplete')));"
    "CREATE TABLE frames ("
    " run_id INTEGER NOT NULL REFERENCES runs(id),"
    " file TEXT NOT NULL,"
    " frame INTEGER NOT NULL,"
    " halfDiff INTEGER NOT NULL,"
    " mean REAL, stdDev REAL, nonUniformity REAL, contrastToNoise REAL,"
    " verdict TEXT CHECK (verdict IN ('pass', 'fail')),"
    " failed TEXT);"
    "CREATE INDEX frames_by_run ON frames(run_id);";

// The runs table apart, for the migration, which makes it anew.
const char* const kRunsTable =
    "CREATE TABLE runs ("
    " id INTEGER PRIMARY KEY,"
    " uid TEXT NOT NULL UNIQUE,"
    " started TEXT NOT NULL,"  // UTC, ISO 8601
    " finished TEXT,"
    " host TEXT NOT NULL,"
    " station TEXT NOT NULL,"
    " operator TEXT,"
    " tool_version TEXT NOT NULL,"
    " command_line TEXT NOT NULL,"
    " label TEXT,"
    " limits TEXT,"
    " status TEXT NOT NULL CHECK (status IN ('complete', 'error', 'stopped', 'incomplete')),"
    " verdict TEXT CHECK (verdict IN ('pass', 'fail')),"
    " exit_status INTEGER,"
    " frames_asked INTEGER,"
    " frames_evaluated INTEGER NOT NULL DEFAULT 0,"
    " frames_failed INTEGER NOT NULL DEFAULT 0,"
    " frames_damaged INTEGER NOT NULL DEFAULT 0,"
    " frames_lost INTEGER NOT NULL DEFAULT 0,"
    " width INTEGER, height INTEGER,"
    " rect_a TEXT, rect_b TEXT);";

// What version 2 adds beside the runs table.
const char* const kNewTables =
    "CREATE TABLE inputs ("
    " run_id INTEGER NOT NULL REFERENCES runs(id),"
    " position INTEGER NOT NULL,"
    " name TEXT NOT NULL,"
    " kind TEXT NOT NULL CHECK (kind IN ('file', 'stdin', 'camera', 'pipeline')),"
    " width INTEGER, height INTEGER,"
    " vendor TEXT, model TEXT, serial TEXT, firmware TEXT,"
    " PRIMARY KEY (run_id, position));"
    "CREATE TABLE problems ("
    " run_id INTEGER NOT NULL REFERENCES runs(id),"
    " input TEXT,"
    " message TEXT NOT NULL);";

const char* const kFramesTable =
    "CREATE TABLE frames ("
    " run_id INTEGER NOT NULL REFERENCES runs(id),"
    " file TEXT NOT NULL,"
    " frame INTEGER NOT NULL,"
    " halfDiff INTEGER NOT NULL,"
    " mean REAL, stdDev REAL, nonUniformity REAL, contrastToNoise REAL,"  // NULL for NaN
    " verdict TEXT CHECK (verdict IN ('pass', 'fail')),"                  // NULL without limits
    " failed TEXT);"
    "CREATE INDEX frames_by_run ON frames(run_id);";

const std::string kSchema = std::string(kRunsTable) + kNewTables + kFramesTable;

// Version 1 to 2 in place, its rows kept: runs made anew with the new
// columns (a uid each, the host as station, frames_evaluated its frame rows),
// the new tables beside. Made anew rather than renamed, so that the stored
// statements stay the tool's own.
const std::string kMigrationFromV1 =
    "CREATE TEMP TABLE runs_v1 AS SELECT * FROM main.runs;"
    "DROP TABLE main.runs;" +
    std::string(kRunsTable) +
    "INSERT INTO main.runs (id, uid, started, finished, host, station, tool_version,"
    " command_line, label, limits, status, frames_evaluated)"
    " SELECT id, lower(hex(randomblob(16))), started, finished, host, host, tool_version,"
    " command_line, label, limits, status,"
    " (SELECT count(*) FROM main.frames f WHERE f.run_id = r.id) FROM temp.runs_v1 r;"
    "DROP TABLE temp.runs_v1;" +
    kNewTables;

// What a database holds of its own making, each entry a key and what it is:
// every object but SQLite's own ("trigger t on frames": its SQL) and every
// column of every table ("column frames.verdict": type, constraints).
std::string ReadSchema(sqlite3* db, std::map<std::string, std::string>& schema) {
    sqlite3_stmt* objects = nullptr;
    sqlite3_stmt* columns = nullptr;
    if (sqlite3_prepare_v2(db,
                           "SELECT type, name, tbl_name, ifnull(sql, '') FROM sqlite_master"
                           " WHERE name NOT LIKE 'sqlite\\_%' ESCAPE '\\'",
                           -1, &objects, nullptr) != SQLITE_OK ||
        sqlite3_prepare_v2(db,
                           "SELECT name, type, \"notnull\", ifnull(dflt_value, 'NULL'), pk, hidden"
                           " FROM pragma_table_xinfo(?)",
                           -1, &columns, nullptr) != SQLITE_OK) {
        sqlite3_finalize(objects);
        return sqlite3_errmsg(db);
    }
    const auto text = [](sqlite3_stmt* s, int i) {
        return std::string(reinterpret_cast<const char*>(sqlite3_column_text(s, i)));
    };
    int result;
    while ((result = sqlite3_step(objects)) == SQLITE_ROW) {
        const std::string type = text(objects, 0), name = text(objects, 1),
                          table = text(objects, 2);
        schema[type + " " + name + (type == "table" ? "" : " on " + table)] = text(objects, 3);
        if (type != "table") continue;
        sqlite3_reset(columns);
        sqlite3_bind_text(columns, 1, name.c_str(), -1, SQLITE_TRANSIENT);
        while (sqlite3_step(columns) == SQLITE_ROW) {
            std::string column;
            for (int i = 1; i < 6; ++i) column += text(columns, i) + "|";
            schema["column " + name + "." + text(columns, 0)] = column;
        }
    }
    std::string problem = result == SQLITE_DONE ? "" : sqlite3_errmsg(db);
    sqlite3_finalize(objects);
    sqlite3_finalize(columns);
    return problem;
}

// The tables `ddl` creates, read back from a database made for the purpose.
std::string ToolSchema(const char* ddl, std::map<std::string, std::string>& schema) {
    sqlite3* db = nullptr;
    std::string problem;
    if (sqlite3_open(":memory:", &db) != SQLITE_OK ||
        sqlite3_exec(db, ddl, nullptr, nullptr, nullptr) != SQLITE_OK)
        problem = db ? sqlite3_errmsg(db) : "out of memory";
    else problem = ReadSchema(db, schema);
    sqlite3_close(db);
    return problem;
}

// "" when `db` holds exactly the tables, columns and index `ddl` makes: a
// trigger, a view or an index of someone else's could change what the tool writes.
std::string CheckSchema(sqlite3* db, const char* ddl) {
    std::map<std::string, std::string> want, have;
    std::string problem = ToolSchema(ddl, want);
    if (problem.empty()) problem = ReadSchema(db, have);
    if (!problem.empty()) return problem;
    std::string odd;
    for (const auto& [key, what] : have) {
        const auto wanted = want.find(key);
        if (wanted == want.end()) odd = "it holds " + key;
        else if (wanted->second != what) odd = key + " is not the tool's";
        if (!odd.empty()) break;
    }
    for (const auto& [key, what] : want)
        if (odd.empty() && have.count(key) == 0) odd = key + " is missing";
    return odd.empty() ? "" : "not a y16index results database (" + odd + ")";
}

// Why a file that does not exist cannot be created, or "": SQLite reports
// the errno of its last attempt, "No such file or directory", where the
// folder's permissions are what stops it.
std::string WhyNotCreated(const std::string& path) {
    if (::access(path.c_str(), F_OK) == 0 || errno != ENOENT) return "";
    return ::access(FolderOf(path).c_str(), W_OK | X_OK) == 0 ? "" : std::strerror(errno);
}

class SqliteResults final : public ResultsStore {
public:
    ~SqliteResults() override {
        insert_.reset();  // before the database it belongs to
        sqlite3_close(db_);
    }

    std::string Open(const std::string& path) {
        path_ = path;
        if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                            nullptr) != SQLITE_OK)
            return Problem();
        sqlite3_busy_timeout(db_, kBusyMilliseconds);
        std::string problem = SetWalMode();
        // In WAL mode a commit survives the process being killed; NORMAL only
        // risks the last commits on a power cut, never the file's integrity.
        if (problem.empty()) problem = Exec("PRAGMA synchronous=NORMAL");
        if (problem.empty()) problem = CreateSchema();
        if (problem.empty()) {
            insert_ = std::make_unique<Statement>(
                db_,
                "INSERT INTO frames (run_id, file, frame, halfDiff, mean, stdDev, nonUniformity,"
                " contrastToNoise, verdict, failed) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
            if (!insert_->Ok()) problem = Problem();
        }
        return problem;
    }

    std::string BeginRun(const RunInfo& run, uint64_t& framesStored) override {
        Statement insert(db_,
                         "INSERT OR IGNORE INTO runs (uid, started, host, station, operator,"
                         " tool_version, command_line, label, limits, status)"
                         " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, 'incomplete')");
        if (!insert.Ok()) return Problem();
        const std::string* texts[] = {&run.uid,         &run.started,      &run.host,
                                      &run.station,     &run.operatorName, &run.toolVersion,
                                      &run.commandLine, &run.label,        &run.limits};
        for (int i = 0; i < 9; ++i) insert.Text(i + 1, *texts[i], i == 4 || i >= 7);
        if (!insert.Done()) return Problem();
        Statement find(db_,
                       "SELECT id, (SELECT count(*) FROM frames WHERE run_id = runs.id)"
                       " FROM runs WHERE uid = ?");
        if (!find.Ok()) return Problem();
        find.Text(1, run.uid);
        if (!find.Step()) return Problem();
        runId_ = find.IntAt(0);
        framesStored = static_cast<uint64_t>(find.IntAt(1));
        return "";
    }

    std::string AddInput(size_t position, const InputStart& in) override {
        Statement insert(db_,
                         "INSERT OR IGNORE INTO inputs (run_id, position, name, kind, width,"
                         " height, vendor, model, serial, firmware)"
                         " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
        if (!insert.Ok()) return Problem();
        insert.Int(1, runId_);
        insert.Int(2, static_cast<int64_t>(position));
        insert.Text(3, in.name, false);
        insert.Text(4, in.kind, false);
        insert.Int(5, in.width, in.width > 0);
        insert.Int(6, in.height, in.height > 0);
        const std::string* texts[] = {&in.vendor, &in.model, &in.serial, &in.firmware};
        for (int i = 0; i < 4; ++i) insert.Text(7 + i, *texts[i]);
        return insert.Done() ? "" : Problem();
    }

    std::string AddFrames(const FrameResult* frames, size_t count) override {
        std::string problem = Exec("BEGIN IMMEDIATE");
        for (size_t i = 0; problem.empty() && i < count; ++i) problem = Insert(frames[i]);
        if (problem.empty()) problem = Exec("COMMIT");
        if (!problem.empty()) Exec("ROLLBACK");
        return problem;
    }

    std::string EndRun(const RunEnd& end) override {
        std::string problem = Exec("BEGIN IMMEDIATE");
        if (!problem.empty()) return problem;
        {
            Statement update(db_,
                             "UPDATE runs SET finished = ?, status = ?, verdict = ?,"
                             " exit_status = ?, frames_asked = ?, frames_evaluated = ?,"
                             " frames_failed = ?, frames_damaged = ?, frames_lost = ?,"
                             " width = ?, height = ?, rect_a = ?, rect_b = ?"
                             " WHERE id = ? AND status = 'incomplete'");
            Statement insert(db_, "INSERT INTO problems (run_id, input, message) VALUES (?, ?, ?)");
            if (!update.Ok() || !insert.Ok()) problem = Problem();
            if (problem.empty()) {
                update.Text(1, end.finished);
                update.Text(2, end.status);
                update.Text(3, end.verdict);
                update.Int(4, end.exitStatus);
                update.Int(5, end.framesAsked, end.framesAsked >= 0);
                const uint64_t counts[] = {end.evaluated, end.failed, end.damaged, end.lost};
                for (int i = 0; i < 4; ++i) update.Int(6 + i, static_cast<int64_t>(counts[i]));
                update.Int(10, end.width, end.width > 0);
                update.Int(11, end.height, end.height > 0);
                update.Text(12, end.rectA);
                update.Text(13, end.rectB);
                update.Int(14, runId_);
                if (!update.Done()) problem = Problem();
            }
            // Problems go with the end that was stored, so they are stored once.
            const bool ended = problem.empty() && sqlite3_changes(db_) == 1;
            for (const InputProblem& p : end.problems) {
                if (!ended || !problem.empty()) break;
                insert.Reset();
                insert.Int(1, runId_);
                insert.Text(2, p.input);
                insert.Text(3, p.message, false);
                if (!insert.Done()) problem = Problem();
            }
        }
        if (problem.empty()) problem = Exec("COMMIT");
        if (!problem.empty()) Exec("ROLLBACK");
        return problem;
    }

private:
    static constexpr int kBusyMilliseconds = 30000;

    std::string Insert(const FrameResult& f) {
        insert_->Reset();
        insert_->Int(1, runId_);
        insert_->Frame(f);
        return insert_->Done() ? "" : Problem();
    }

    // Switching to WAL needs the file to itself, and SQLite does not wait for
    // that with the busy handler: so many processes starting on a new file at
    // once take turns here. Once switched, the file stays in WAL mode.
    std::string SetWalMode() {
        for (int waited = 0;; waited += 5) {
            const int result =
                sqlite3_exec(db_, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
            if (result != SQLITE_BUSY || waited >= kBusyMilliseconds)
                return result == SQLITE_OK ? "" : Problem();
            sqlite3_sleep(5);
        }
    }

    // SQLite's words, and the system's where it failed below SQLite ("disk I/O error (File too
    // large)").
    std::string Problem() const {
        if (db_ == nullptr) return "out of memory";
        std::string problem = sqlite3_errmsg(db_);
        const int code = sqlite3_errcode(db_);
        const std::string notCreated = code == SQLITE_CANTOPEN ? WhyNotCreated(path_) : "";
        if (!notCreated.empty()) return problem + " (" + notCreated + ")";
        if ((code == SQLITE_IOERR || code == SQLITE_CANTOPEN || code == SQLITE_FULL) &&
            sqlite3_system_errno(db_) != 0)
            problem += std::string(" (") + std::strerror(sqlite3_system_errno(db_)) + ")";
        return problem;
    }

    std::string Exec(const char* sql) {
        return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK ? "" : Problem();
    }

    int64_t QueryInt(const char* sql, std::string& problem) {
        Statement query(db_, sql);
        if (query.Ok() && query.Step()) return query.IntAt(0);
        problem = Problem();
        return 0;
    }

    // In one write transaction, so that processes starting together on a new
    // file create (or migrate) the tables once.
    std::string CreateSchema() {
        std::string problem = Exec("BEGIN IMMEDIATE");
        if (!problem.empty()) return problem;
        const int64_t version = QueryInt("PRAGMA user_version", problem);
        const int64_t tables =
            problem.empty() ? QueryInt("SELECT count(*) FROM sqlite_master", problem) : 0;
        if (problem.empty() && version == 0 && tables > 0)
            problem = "not a y16index results database (it holds other tables)";
        if (problem.empty() && version > kResultsSchemaVersion)
            problem = "the results database has schema version " + std::to_string(version) +
                      ", newer than this y16index's " + std::to_string(kResultsSchemaVersion);
        if (problem.empty() && version == 1) {
            problem = CheckSchema(db_, kSchemaV1);
            if (problem.empty()) problem = Exec(kMigrationFromV1.c_str());
        } else if (problem.empty() && version == kResultsSchemaVersion) {
            problem = CheckSchema(db_, kSchema.c_str());
        } else if (problem.empty() && version == 0) {
            problem = Exec(kSchema.c_str());
        }
        if (problem.empty() && version < kResultsSchemaVersion)
            problem =
                Exec(("PRAGMA user_version=" + std::to_string(kResultsSchemaVersion)).c_str());
        if (problem.empty()) problem = Exec("COMMIT");
        if (!problem.empty()) Exec("ROLLBACK");
        return problem;
    }

    std::string path_;
    sqlite3* db_ = nullptr;
    std::unique_ptr<Statement> insert_;
    int64_t runId_ = 0;
};

}  // namespace

std::unique_ptr<ResultsStore> OpenSqliteResults(const std::string& path, std::string& problem) {
    problem = SqliteFileProblem(path);
    if (!problem.empty()) return nullptr;
    auto db = std::make_unique<SqliteResults>();
    problem = db->Open(path);
    if (!problem.empty()) return nullptr;
    return db;
}

}  // namespace y16tool
