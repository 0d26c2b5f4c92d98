// The results database on a PostgreSQL server, shared by many stations. The
// same tables as in SQLite; the figures' columns keep their JSON names, so
// they are quoted identifiers ("halfDiff") in SQL. Statements are
// parameterised. The connection string is read by libpq's own parser, and of
// it only the server, database and user are ever shown or stored; the
// password (better given in a password file or a service file) is left to
// libpq and never shown: libpq's messages are cleaned of the string.
#include <libpq-fe.h>

#include <cmath>
#include <cstdlib>

#include "text.h"
#include "module.h"
#include "results_db.h"

namespace y16tool {

namespace {

const char* const kSchema =
    "CREATE TABLE y16index_schema (version integer NOT NULL);"
    "CREATE TABLE runs ("
    " id bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY,"
    " started timestamptz NOT NULL,"
    " finished timestamptz,"
    " host text NOT NULL,"
    " tool_version text NOT NULL,"
    " command_line text NOT NULL,"
    " label text,"
    " limits text,"
    " status text NOT NULL CHECK (status IN ('complete', 'incomplete')));"
    "CREATE TABLE frames ("
    " run_id bigint NOT NULL REFERENCES runs(id),"
    " file text NOT NULL,"
    " frame bigint NOT NULL,"
    " \"halfDiff\" integer NOT NULL,"
    " mean double precision, \"stdDev\" double precision, \"nonUniformity\" double precision,"
    " \"contrastToNoise\" double precision,"
    " verdict text CHECK (verdict IN ('pass', 'fail')),"
    " failed text);"
    "CREATE INDEX frames_by_run ON frames(run_id);";

// libpq's message without the line end it comes with.
std::string Trimmed(std::string message) {
    while (!message.empty() && (message.back() == '\n' || message.back() == ' '))
        message.pop_back();
    return message;
}

void ReplaceAll(std::string& text, const std::string& what, const std::string& with) {
    if (what.empty()) return;
    for (size_t at = text.find(what); at != std::string::npos;
         at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
}

// libpq's complaint about a connection string quotes the piece it stumbled
// on, which may be the password: every quoted piece is left out but single
// characters (the "=" it missed).
std::string WithoutQuotedPieces(const std::string& message) {
    std::string out;
    size_t at = 0;
    for (;;) {
        const size_t open = message.find('"', at);
        const size_t close = open == std::string::npos ? open : message.find('"', open + 1);
        if (close == std::string::npos) return out + message.substr(at);
        const size_t length = close - open - 1;
        out += message.substr(at, open + 1 - at) +
               (length > 1 ? std::string("...") : message.substr(open + 1, length)) + '"';
        at = close + 1;
    }
}

// What libpq reads in a connection string, or false with its problem.
bool ParseConnection(const std::string& text, PostgresTarget& shown, std::string& problem) {
    char* error = nullptr;
    PQconninfoOption* options = PQconninfoParse(text.c_str(), &error);
    if (options == nullptr) {
        problem = error != nullptr ? WithoutQuotedPieces(Trimmed(error)) : "out of memory";
        PQfreemem(error);
        return false;
    }
    std::string hostaddr;
    for (const PQconninfoOption* o = options; o->keyword != nullptr; ++o) {
        if (o->val == nullptr) continue;
        const std::string key = o->keyword;
        std::string* part = key == "host"       ? &shown.host
                            : key == "hostaddr" ? &hostaddr
                            : key == "port"     ? &shown.port
                            : key == "dbname"   ? &shown.dbname
                            : key == "user"     ? &shown.user
                                                : nullptr;
        if (part != nullptr) *part = o->val;
    }
    PQconninfoFree(options);
    // A server named by its address alone is shown by it.
    if (shown.host.empty()) shown.host = hostaddr;
    return true;
}

std::string DescribeConnection(const std::string& text, std::string& problem) {
    PostgresTarget shown;
    return ParseConnection(text, shown, problem) ? PostgresDescription(shown) : "";
}

// NaN is stored as NULL, as SQLite does, so that aggregates skip it in both.
std::string DoubleText(double value, bool& isNull) {
    isNull = std::isnan(value);
    if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
    return FormatDouble(value);
}

class PostgresResults final : public ResultsDb {
public:
    ~PostgresResults() override {
        if (conn_ != nullptr) {
            CommitQuietly();
            PQfinish(conn_);
        }
    }

    std::string Open(const std::string& text, const RunInfo& run) {
        std::string problem;
        PostgresTarget shown;
        if (!ParseConnection(text, shown, problem)) return problem;
        text_ = text;
        conn_ = PQconnectdb(text.c_str());
        if (conn_ == nullptr) return "out of memory";
        if (PQstatus(conn_) != CONNECTION_OK) return Problem();
        // Texts go as UTF-8 whatever the environment says (names are made so below).
        if (PQsetClientEncoding(conn_, "UTF8") != 0) return Problem();
        problem = CreateSchema();
        if (problem.empty()) problem = InsertRun(run);
        if (problem.empty()) {
            PGresult* prepared =
                PQprepare(conn_, "insert_frame",
                          "INSERT INTO frames (run_id, file, frame, \"halfDiff\", mean, \"stdDev\","
                          " \"nonUniformity\", \"contrastToNoise\", verdict, failed)"
                          " VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10)",
                          10, nullptr);
            problem = Check(prepared, PGRES_COMMAND_OK);
        }
        return problem;
    }

protected:
    std::string BeginTransaction() override { return Exec("BEGIN"); }

    std::string Insert(const FrameResult& f) override {
        std::string texts[10];
        bool isNull[10] = {};
        texts[0] = std::to_string(runId_);
        texts[1] = Utf8WithHexBytes(f.file);  // a text column takes no other bytes
        texts[2] = std::to_string(f.frame);
        texts[3] = std::to_string(f.figures.halfDiff);
        const double values[] = {f.figures.mean, f.figures.stdDev, f.figures.nonUniformity,
                                 f.figures.contrastToNoise};
        for (int i = 0; i < 4; ++i) texts[4 + i] = DoubleText(values[i], isNull[4 + i]);
        texts[8] = f.passed ? "pass" : "fail";
        texts[9] = f.failed;
        isNull[8] = isNull[9] = !f.judged;
        const char* params[10];
        for (int i = 0; i < 10; ++i) params[i] = isNull[i] ? nullptr : texts[i].c_str();
        return Check(PQexecPrepared(conn_, "insert_frame", 10, params, nullptr, nullptr, 0),
                     PGRES_COMMAND_OK);
    }

    std::string CommitTransaction() override { return Exec("COMMIT"); }

    std::string MarkComplete(const std::string& finishedUtc) override {
        const std::string id = std::to_string(runId_);
        const char* params[] = {finishedUtc.c_str(), id.c_str()};
        return Check(
            PQexecParams(conn_, "UPDATE runs SET finished = $1, status = 'complete' WHERE id = $2",
                         2, nullptr, params, nullptr, nullptr, 0),
            PGRES_COMMAND_OK);
    }

private:
    std::string Problem() const {
        std::string message = Trimmed(PQerrorMessage(conn_));
        ReplaceAll(message, text_, kHiddenConnection);
        return message.empty() ? "the server failed" : message;
    }

    // Takes ownership of `result`.
    std::string Check(PGresult* result, ExecStatusType expected) {
        const bool ok = result != nullptr && PQresultStatus(result) == expected;
        PQclear(result);
        return ok ? "" : Problem();
    }

    std::string Exec(const char* sql) { return Check(PQexec(conn_, sql), PGRES_COMMAND_OK); }

    // The first cell of a query's result ("" for NULL), or "" and the problem.
    std::string QueryValue(const char* sql, std::string& problem) {
        PGresult* result = PQexec(conn_, sql);
        std::string value;
        if (result != nullptr && PQresultStatus(result) == PGRES_TUPLES_OK &&
            PQntuples(result) == 1) {
            value = PQgetvalue(result, 0, 0);
            PQclear(result);
        } else {
            problem = Check(result, PGRES_TUPLES_OK);
        }
        return value;
    }

    // Under a transaction-scoped advisory lock, so that stations starting
    // together on a new database create the tables once. Tables that are
    // there are only read, so a station may have no right to create any.
    std::string CreateSchema() {
        std::string problem = Exec("BEGIN");
        if (problem.empty())
            QueryValue("SELECT pg_advisory_xact_lock(1631683640)", problem);  // "y16i" in ASCII
        const std::string exists =
            problem.empty()
                ? QueryValue("SELECT to_regclass('y16index_schema') IS NOT NULL", problem)
                : "";
        int version = 0;
        if (problem.empty() && exists == "t")
            version =
                std::atoi(QueryValue("SELECT max(version) FROM y16index_schema", problem).c_str());
        if (problem.empty() && version > kResultsSchemaVersion)
            problem = "the results database has schema version " + std::to_string(version) +
                      ", newer than this y16index's " + std::to_string(kResultsSchemaVersion);
        if (problem.empty() && exists == "f") {
            problem = Exec(kSchema);
            if (problem.empty())
                problem = Exec(("INSERT INTO y16index_schema VALUES (" +
                                std::to_string(kResultsSchemaVersion) + ")")
                                   .c_str());
        }
        if (problem.empty()) problem = Exec("COMMIT");
        if (!problem.empty()) PQclear(PQexec(conn_, "ROLLBACK"));
        return problem;
    }

    std::string InsertRun(const RunInfo& run) {
        const std::string host = Utf8WithHexBytes(run.host),
                          commandLine = Utf8WithHexBytes(run.commandLine),
                          label = Utf8WithHexBytes(run.label),
                          limits = Utf8WithHexBytes(run.limits);
        const char* params[] = {run.started.c_str(),
                                host.c_str(),
                                run.toolVersion.c_str(),
                                commandLine.c_str(),
                                label.empty() ? nullptr : label.c_str(),
                                limits.empty() ? nullptr : limits.c_str()};
        PGresult* result = PQexecParams(
            conn_,
            "INSERT INTO runs (started, host, tool_version, command_line, label, limits,"
            " status) VALUES ($1, $2, $3, $4, $5, $6, 'incomplete') RETURNING id",
            6, nullptr, params, nullptr, nullptr, 0);
        if (result == nullptr || PQresultStatus(result) != PGRES_TUPLES_OK ||
            PQntuples(result) != 1)
            return Check(result, PGRES_TUPLES_OK);
        runId_ = std::atoll(PQgetvalue(result, 0, 0));
        PQclear(result);
        return "";
    }

    std::string text_;  // the connection string, kept out of messages
    PGconn* conn_ = nullptr;
    int64_t runId_ = 0;
};

std::unique_ptr<ResultsDb> OpenPostgresResults(const std::string& text, const RunInfo& run,
                                               std::string& problem) {
    auto db = std::make_unique<PostgresResults>();
    problem = db->Open(text, run);
    if (!problem.empty()) return nullptr;
    return db;
}

}  // namespace

}  // namespace y16tool

// This file is the module y16index-postgres.so (module.h); its entries give the
// program the function that opens a database, and the one that describes a
// connection string as it may be shown (run_info.h).
using OpenPostgres = std::unique_ptr<y16tool::ResultsDb> (*)(const std::string& connection,
                                                             const y16tool::RunInfo& run,
                                                             std::string& problem);
Y16INDEX_MODULE_ENTRY OpenPostgres y16index_postgres() { return y16tool::OpenPostgresResults; }
using DescribePostgres = std::string (*)(const std::string& connection, std::string& problem);
Y16INDEX_MODULE_ENTRY DescribePostgres y16index_postgres_describe() {
    return y16tool::DescribeConnection;
}
