// The results database in an SQLite file. WAL mode and a busy timeout let
// several processes on one machine append to the same file at once.
#include <sqlite3.h>

#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <map>

#include "output_file.h"
#include "results_db.h"

namespace y16tool {

namespace {

const char* const kSchema =
    "CREATE TABLE runs ("
    " id INTEGER PRIMARY KEY,"
    " started TEXT NOT NULL,"  // UTC, ISO 8601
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
    " mean REAL, stdDev REAL, nonUniformity REAL, contrastToNoise REAL,"  // NULL for NaN
    " verdict TEXT CHECK (verdict IN ('pass', 'fail')),"                  // NULL without limits
    " failed TEXT);"
    "CREATE INDEX frames_by_run ON frames(run_id);";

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

// The schema this tool creates, read back from a database made for the purpose.
std::string ToolSchema(std::map<std::string, std::string>& schema) {
    sqlite3* db = nullptr;
    std::string problem;
    if (sqlite3_open(":memory:", &db) != SQLITE_OK ||
        sqlite3_exec(db, kSchema, nullptr, nullptr, nullptr) != SQLITE_OK)
        problem = db ? sqlite3_errmsg(db) : "out of memory";
    else problem = ReadSchema(db, schema);
    sqlite3_close(db);
    return problem;
}

// "" when `db` holds exactly the tool's tables, columns and index: a trigger,
// a view or an index of someone else's could change what the tool writes.
std::string CheckSchema(sqlite3* db) {
    std::map<std::string, std::string> want, have;
    std::string problem = ToolSchema(want);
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

class SqliteResults final : public ResultsDb {
public:
    ~SqliteResults() override {
        if (db_ != nullptr) {
            CommitQuietly();
            sqlite3_finalize(insert_);
            sqlite3_close(db_);
        }
    }

    std::string Open(const std::string& path, const RunInfo& run) {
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
        if (problem.empty()) problem = InsertRun(run);
        if (problem.empty() &&
            sqlite3_prepare_v2(
                db_,
                "INSERT INTO frames (run_id, file, frame, halfDiff, mean, stdDev, nonUniformity,"
                " contrastToNoise, verdict, failed) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                -1, &insert_, nullptr) != SQLITE_OK)
            problem = Problem();
        return problem;
    }

protected:
    std::string BeginTransaction() override { return Exec("BEGIN IMMEDIATE"); }

    std::string Insert(const FrameResult& f) override {
        sqlite3_reset(insert_);
        sqlite3_bind_int64(insert_, 1, runId_);
        sqlite3_bind_text(insert_, 2, f.file.data(), static_cast<int>(f.file.size()),
                          SQLITE_TRANSIENT);
        sqlite3_bind_int64(insert_, 3, static_cast<sqlite3_int64>(f.frame));
        sqlite3_bind_int(insert_, 4, f.figures.halfDiff);
        const double values[] = {f.figures.mean, f.figures.stdDev, f.figures.nonUniformity,
                                 f.figures.contrastToNoise};
        for (int i = 0; i < 4; ++i) {
            if (std::isnan(values[i])) sqlite3_bind_null(insert_, 5 + i);
            else sqlite3_bind_double(insert_, 5 + i, values[i]);
        }
        if (f.judged) {
            sqlite3_bind_text(insert_, 9, f.passed ? "pass" : "fail", -1, SQLITE_STATIC);
            sqlite3_bind_text(insert_, 10, f.failed.data(), static_cast<int>(f.failed.size()),
                              SQLITE_TRANSIENT);
        } else {
            sqlite3_bind_null(insert_, 9);
            sqlite3_bind_null(insert_, 10);
        }
        return sqlite3_step(insert_) == SQLITE_DONE ? "" : Problem();
    }

    std::string CommitTransaction() override {
        const std::string problem = Exec("COMMIT");
        if (!problem.empty()) Exec("ROLLBACK");
        return problem;
    }

    std::string MarkComplete(const std::string& finishedUtc) override {
        sqlite3_stmt* update = nullptr;
        if (sqlite3_prepare_v2(db_,
                               "UPDATE runs SET finished = ?, status = 'complete' WHERE id = ?", -1,
                               &update, nullptr) != SQLITE_OK)
            return Problem();
        sqlite3_bind_text(update, 1, finishedUtc.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int64(update, 2, runId_);
        const std::string problem = sqlite3_step(update) == SQLITE_DONE ? "" : Problem();
        sqlite3_finalize(update);
        return problem;
    }

private:
    static constexpr int kBusyMilliseconds = 30000;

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
        sqlite3_stmt* query = nullptr;
        int64_t value = 0;
        if (sqlite3_prepare_v2(db_, sql, -1, &query, nullptr) != SQLITE_OK) {
            problem = Problem();
            return 0;
        }
        if (sqlite3_step(query) == SQLITE_ROW) value = sqlite3_column_int64(query, 0);
        else problem = Problem();
        sqlite3_finalize(query);
        return value;
    }

    // In one write transaction, so that processes starting together on a new
    // file create the tables once.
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
        if (problem.empty() && version == kResultsSchemaVersion) problem = CheckSchema(db_);
        if (problem.empty() && version == 0) {
            problem = Exec(kSchema);
            if (problem.empty())
                problem =
                    Exec(("PRAGMA user_version=" + std::to_string(kResultsSchemaVersion)).c_str());
        }
        if (problem.empty()) problem = Exec("COMMIT");
        if (!problem.empty()) Exec("ROLLBACK");
        return problem;
    }

    std::string InsertRun(const RunInfo& run) {
        sqlite3_stmt* insert = nullptr;
        if (sqlite3_prepare_v2(db_,
                               "INSERT INTO runs (started, host, tool_version, command_line, "
                               "label, limits, status)"
                               " VALUES (?, ?, ?, ?, ?, ?, 'incomplete')",
                               -1, &insert, nullptr) != SQLITE_OK)
            return Problem();
        const std::string* texts[] = {&run.started, &run.host, &run.toolVersion, &run.commandLine};
        for (int i = 0; i < 4; ++i)
            sqlite3_bind_text(insert, i + 1, texts[i]->c_str(), -1, SQLITE_TRANSIENT);
        // No label or no limits: NULL rather than an empty text.
        if (!run.label.empty())
            sqlite3_bind_text(insert, 5, run.label.c_str(), -1, SQLITE_TRANSIENT);
        if (!run.limits.empty())
            sqlite3_bind_text(insert, 6, run.limits.c_str(), -1, SQLITE_TRANSIENT);
        const std::string problem = sqlite3_step(insert) == SQLITE_DONE ? "" : Problem();
        sqlite3_finalize(insert);
        runId_ = sqlite3_last_insert_rowid(db_);
        return problem;
    }

    std::string path_;
    sqlite3* db_ = nullptr;
    sqlite3_stmt* insert_ = nullptr;
    int64_t runId_ = 0;
};

}  // namespace

std::unique_ptr<ResultsDb> OpenSqliteResults(const std::string& path, const RunInfo& run,
                                             std::string& problem) {
    // Only a file keeps the results: an in-memory database or a URI's options
    // (mode=memory, immutable) would take them and keep nothing.
    if (path.empty() || path == ":memory:" || path.rfind("file:", 0) == 0) {
        problem = "an SQLite results database must be a file name, not '" + path + "'";
        return nullptr;
    }
    auto db = std::make_unique<SqliteResults>();
    problem = db->Open(path, run);
    if (!problem.empty()) return nullptr;
    return db;
}

}  // namespace y16tool
