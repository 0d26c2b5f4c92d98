/*
 * Opens a results database behind the TrendDb interface, whichever kind the target names.
 * OpenTrendDb sends a PostgreSQL connection to the separately loaded module and treats other
 * targets as an SQLite file, read by SqliteTrend. The caller gets an opened reader, or null with
 * the reason in `problem`. Build switches decide which kinds are compiled in, and a target of a
 * kind left out gets a message saying so.
 */
#include "trend_db.h"

#include "module.h"
#include "run_info.h"

#if defined(Y16INDEX_HAVE_SQLITE)
#  include <sqlite3.h>
#endif

namespace y16tool {

Cell TextCell(const std::string& text) {
    Cell cell;
    cell.isNull = false;
    cell.text = text;
    return cell;
}

namespace {

#if defined(Y16INDEX_HAVE_SQLITE)

// An SQLite results file, opened read-only: the trend never writes, and a
// file that is not there is a problem, not a new empty database.
class SqliteTrend final : public TrendDb {
public:
    // Closing needs the statements finalized first, which Query does before it returns; a null
    // handle is accepted.
    ~SqliteTrend() override { sqlite3_close(db_); }

    std::string Open(const std::string& path) {
        // Even a failed open usually leaves a handle, from which Problem takes the message and
        // which the destructor closes.
        if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
            return Problem();
        // Nothing in the file's schema (a view, a trigger) may call functions
        // on the reader's behalf.
        sqlite3_db_config(db_, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
        sqlite3_db_config(db_, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
        // Waits up to 30 seconds for a lock, such as that of a run being written, instead of
        // failing at once.
        sqlite3_busy_timeout(db_, 30000);
        // --label is matched case by case, as PostgreSQL's LIKE does.
        return Exec("PRAGMA case_sensitive_like = ON");
    }

    std::string Query(const std::string& sql, const std::vector<Cell>& params,
                      QueryRows& rows) override {
        rows.clear();
        sqlite3_stmt* query = nullptr;
        // A failed prepare leaves `query` null, so there is nothing to finalize on this way out.
        if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &query, nullptr) != SQLITE_OK)
            return Problem();
        for (size_t i = 0; i < params.size(); ++i) {
            // SQLite numbers parameters from 1, so params[0] is ?1; one binding serves all the
            // places where that number appears.
            const int at = static_cast<int>(i) + 1;
            if (params[i].isNull) sqlite3_bind_null(query, at);
            else
                sqlite3_bind_text(query, at, params[i].text.data(),
                                  static_cast<int>(params[i].text.size()), SQLITE_TRANSIENT);
        }
        int result;
        while ((result = sqlite3_step(query)) == SQLITE_ROW) {
            std::vector<Cell>& row = rows.emplace_back(sqlite3_column_count(query));
            for (int c = 0; c < static_cast<int>(row.size()); ++c) {
                // The type is asked before the text is fetched, since fetching may convert the
                // value and make the type unreliable.
                const int type = sqlite3_column_type(query, c);
                if (type == SQLITE_NULL) continue;
                row[c].isNull = false;
                if (type == SQLITE_INTEGER || type == SQLITE_FLOAT)
                    row[c].number = sqlite3_column_double(query, c);
                // An integer gets both number and text, a float only its number, and other types
                // only their text.
                if (type != SQLITE_FLOAT) {
                    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(query, c));
                    // The byte count is asked after the text, so it is the length of the converted
                    // form; zero bytes inside are kept.
                    row[c].text.assign(text, static_cast<size_t>(sqlite3_column_bytes(query, c)));
                }
            }
        }
        // The message is taken before the finalize, while it still belongs to this step. After an
        // error the rows read so far remain in `rows`, so callers must look at the problem first.
        const std::string problem = result == SQLITE_DONE ? "" : Problem();
        sqlite3_finalize(query);
        return problem;
    }

    // The start time is used as stored, its first ten characters being the day; false means that
    // names are compared without the hex writing.
    Dialect SqlDialect() const override { return {"substr(r.started, 1, 10)", "r.started", false}; }

    int SchemaVersion(std::string& problem) override {
        QueryRows rows;
        // SQLite keeps this number in the file header, 0 until someone sets it, so a file without
        // a version gives 0.
        problem = Query("PRAGMA user_version", {}, rows);
        return problem.empty() && rows.size() == 1 ? static_cast<int>(rows[0][0].number) : 0;
    }

private:
    std::string Problem() const { return db_ ? sqlite3_errmsg(db_) : "out of memory"; }

    std::string Exec(const char* sql) {
        return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK ? "" : Problem();
    }

    sqlite3* db_ = nullptr;
};

#endif

}  // namespace

std::unique_ptr<TrendDb> OpenTrendDb(const std::string& target, std::string& problem) {
    if (IsPostgresConnection(target)) {
#if defined(Y16INDEX_HAVE_POSTGRES)
        void* entry = ModuleSymbol("postgres", "y16index_postgres_trend", problem);
        // Two calls in a row: the module's entry returns the opener, and the opener is then called
        // with the target. A symbol that was not found gives null, with `problem` set by
        // ModuleSymbol.
        return entry ? reinterpret_cast<OpenPostgresTrend (*)()>(entry)()(target, problem)
                     : nullptr;
#else
        problem = "this y16index was built without PostgreSQL (libpq)";
        return nullptr;
#endif
    }
#if defined(Y16INDEX_HAVE_SQLITE)
    // As the run's writer: only a file holds results.
    problem = SqliteFileProblem(target);
    if (!problem.empty()) return nullptr;
    auto db = std::make_unique<SqliteTrend>();
    problem = db->Open(target);
    // Returning here destroys the reader, and with it the handle that Open may have left.
    if (!problem.empty()) return nullptr;
    return db;
#else
    problem = "this y16index was built without SQLite";
    return nullptr;
#endif
}

}  // namespace y16tool
