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
    " uid text NOT NULL UNIQUE,"
    " started timestamptz NOT NULL,"
    " finished timestamptz,"
    " host text NOT NULL,"
    " station text NOT NULL,"
    " operator text,"
    " tool_version text NOT NULL,"
    " command_line text NOT NULL,"
    " label text,"
    " limits text,"
    " status text NOT NULL CHECK (status IN ('complete', 'error', 'stopped', 'incomplete')),"
    " verdict text CHECK (verdict IN ('pass', 'fail')),"
    " exit_status integer,"
    " frames_asked bigint,"
    " frames_evaluated bigint NOT NULL DEFAULT 0,"
    " frames_failed bigint NOT NULL DEFAULT 0,"
    " frames_damaged bigint NOT NULL DEFAULT 0,"
    " frames_lost bigint NOT NULL DEFAULT 0,"
    " width integer, height integer,"
    " rect_a text, rect_b text);"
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

// What version 2 adds to version 1's tables, and the same in a new database.
const char* const kNewTables =
    "CREATE TABLE inputs ("
    " run_id bigint NOT NULL REFERENCES runs(id),"
    " position integer NOT NULL,"
    " name text NOT NULL,"
    " kind text NOT NULL CHECK (kind IN ('file', 'stdin', 'camera', 'pipeline')),"
    " width integer, height integer,"
    " vendor text, model text, serial text, firmware text,"
    " PRIMARY KEY (run_id, position));"
    "CREATE TABLE problems ("
    " run_id bigint NOT NULL REFERENCES runs(id),"
    " input text,"
    " message text NOT NULL);";

// Version 1 to 2 in place, its rows kept: a uid each, the host as station,
// frames_evaluated the run's frame rows.
const char* const kMigrationFromV1 =
    "ALTER TABLE runs ADD COLUMN uid text, ADD COLUMN station text, ADD COLUMN operator text,"
    " ADD COLUMN verdict text CHECK (verdict IN ('pass', 'fail')),"
    " ADD COLUMN exit_status integer, ADD COLUMN frames_asked bigint,"
    " ADD COLUMN frames_evaluated bigint NOT NULL DEFAULT 0,"
    " ADD COLUMN frames_failed bigint NOT NULL DEFAULT 0,"
    " ADD COLUMN frames_damaged bigint NOT NULL DEFAULT 0,"
    " ADD COLUMN frames_lost bigint NOT NULL DEFAULT 0,"
    " ADD COLUMN width integer, ADD COLUMN height integer,"
    " ADD COLUMN rect_a text, ADD COLUMN rect_b text;"
    "UPDATE runs SET uid = md5(random()::text || clock_timestamp()::text || id::text),"
    " station = host,"
    " frames_evaluated = (SELECT count(*) FROM frames f WHERE f.run_id = runs.id);"
    "ALTER TABLE runs ALTER COLUMN uid SET NOT NULL, ADD UNIQUE (uid),"
    " ALTER COLUMN station SET NOT NULL, DROP CONSTRAINT runs_status_check,"
    " ADD CONSTRAINT runs_status_check"
    " CHECK (status IN ('complete', 'error', 'stopped', 'incomplete'));"
    "UPDATE y16index_schema SET version = 2;";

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
        problem = error != nullptr ? WithoutQuotedPieces(TrimmedEnd(error)) : "out of memory";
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

// A text parameter, or NULL for "".
const char* OrNull(const std::string& text) { return text.empty() ? nullptr : text.c_str(); }

// A number as a parameter's text.
std::string Number(int64_t value) { return std::to_string(value); }

// Whether a failed connection is the server being away, starting or
// stopping (worth waiting for), rather than the server's refusal (no such
// database or user, no right): a refusal comes with the server's FATAL.
bool IsOutage(const std::string& message) {
    return message.find("FATAL:") == std::string::npos ||
           message.find("the database system is") != std::string::npos ||
           message.find("too many clients") != std::string::npos;
}

class PostgresResults final : public ResultsStore {
public:
    ~PostgresResults() override { PQfinish(conn_); }

    std::string Open(const std::string& text, bool& outage) {
        std::string problem;
        PostgresTarget shown;
        if (!ParseConnection(text, shown, problem)) return problem;
        text_ = text;
        // A server that does not answer is given up on in a while, so that a
        // run waits for it in the spool; the connection string may set its own.
        const char* keys[] = {"connect_timeout", "dbname", nullptr};
        const char* values[] = {"10", text.c_str(), nullptr};
        conn_ = PQconnectdbParams(keys, values, 1);
        if (conn_ == nullptr) return "out of memory";
        if (PQstatus(conn_) != CONNECTION_OK) {
            problem = Problem();
            outage = IsOutage(problem);
            return problem;
        }
        // Texts go as UTF-8 whatever the environment says (names are made so below).
        if (PQsetClientEncoding(conn_, "UTF8") != 0) return Failed(outage);
        problem = CreateSchema();
        if (problem.empty()) {
            PGresult* prepared =
                PQprepare(conn_, "insert_frame",
                          "INSERT INTO frames (run_id, file, frame, \"halfDiff\", mean, \"stdDev\","
                          " \"nonUniformity\", \"contrastToNoise\", verdict, failed)"
                          " VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10)",
                          10, nullptr);
            problem = Check(prepared, PGRES_COMMAND_OK);
        }
        outage = !problem.empty() && Lost();
        return problem;
    }

    bool Lost() const override { return conn_ == nullptr || PQstatus(conn_) == CONNECTION_BAD; }

    std::string BeginRun(const RunInfo& run, uint64_t& framesStored) override {
        const std::string host = Utf8WithHexBytes(run.host),
                          station = Utf8WithHexBytes(run.station),
                          operatorName = Utf8WithHexBytes(run.operatorName),
                          commandLine = Utf8WithHexBytes(run.commandLine),
                          label = Utf8WithHexBytes(run.label),
                          limits = Utf8WithHexBytes(run.limits);
        const char* params[] = {run.uid.c_str(),     run.started.c_str(),  host.c_str(),
                                station.c_str(),     OrNull(operatorName), run.toolVersion.c_str(),
                                commandLine.c_str(), OrNull(label),        OrNull(limits)};
        std::string problem = Check(
            PQexecParams(conn_,
                         "INSERT INTO runs (uid, started, host, station, operator, tool_version,"
                         " command_line, label, limits, status)"
                         " VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, 'incomplete')"
                         " ON CONFLICT (uid) DO NOTHING",
                         9, nullptr, params, nullptr, nullptr, 0),
            PGRES_COMMAND_OK);
        if (!problem.empty()) return problem;
        PGresult* result =
            PQexecParams(conn_,
                         "SELECT id, (SELECT count(*) FROM frames WHERE run_id = runs.id)"
                         " FROM runs WHERE uid = $1",
                         1, nullptr, params, nullptr, nullptr, 0);
        if (result == nullptr || PQresultStatus(result) != PGRES_TUPLES_OK ||
            PQntuples(result) != 1)
            return Check(result, PGRES_TUPLES_OK);
        runId_ = std::atoll(PQgetvalue(result, 0, 0));
        framesStored = std::strtoull(PQgetvalue(result, 0, 1), nullptr, 10);
        PQclear(result);
        return "";
    }

    std::string AddInput(size_t position, const InputStart& in) override {
        const std::string id = Number(runId_), at = Number(static_cast<int64_t>(position)),
                          width = in.width > 0 ? Number(in.width) : "",
                          height = in.height > 0 ? Number(in.height) : "",
                          name = Utf8WithHexBytes(in.name), vendor = Utf8WithHexBytes(in.vendor),
                          model = Utf8WithHexBytes(in.model), serial = Utf8WithHexBytes(in.serial),
                          firmware = Utf8WithHexBytes(in.firmware);
        const char* params[] = {id.c_str(),     at.c_str(),      name.c_str(),   in.kind.c_str(),
                                OrNull(width),  OrNull(height),  OrNull(vendor), OrNull(model),
                                OrNull(serial), OrNull(firmware)};
        return Check(
            PQexecParams(conn_,
                         "INSERT INTO inputs (run_id, position, name, kind, width, height, vendor,"
                         " model, serial, firmware) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9,"
                         " $10) ON CONFLICT DO NOTHING",
                         10, nullptr, params, nullptr, nullptr, 0),
            PGRES_COMMAND_OK);
    }

    std::string AddFrames(const FrameResult* frames, size_t count) override {
        std::string problem = Exec("BEGIN");
        for (size_t i = 0; problem.empty() && i < count; ++i) problem = Insert(frames[i]);
        if (problem.empty()) problem = Exec("COMMIT");
        if (!problem.empty() && !Lost()) PQclear(PQexec(conn_, "ROLLBACK"));
        return problem;
    }

    std::string EndRun(const RunEnd& end) override {
        std::string problem = Exec("BEGIN");
        const std::string id = Number(runId_), exit = Number(end.exitStatus),
                          asked = end.framesAsked >= 0 ? Number(end.framesAsked) : "",
                          evaluated = Number(static_cast<int64_t>(end.evaluated)),
                          failed = Number(static_cast<int64_t>(end.failed)),
                          damaged = Number(static_cast<int64_t>(end.damaged)),
                          lost = Number(static_cast<int64_t>(end.lost)),
                          width = end.width > 0 ? Number(end.width) : "",
                          height = end.height > 0 ? Number(end.height) : "";
        const char* params[] = {end.finished.c_str(), end.status.c_str(), OrNull(end.verdict),
                                exit.c_str(),         OrNull(asked),      evaluated.c_str(),
                                failed.c_str(),       damaged.c_str(),    lost.c_str(),
                                OrNull(width),        OrNull(height),     OrNull(end.rectA),
                                OrNull(end.rectB),    id.c_str()};
        bool ended = false;
        if (problem.empty()) {
            PGresult* result = PQexecParams(
                conn_,
                "UPDATE runs SET finished = $1, status = $2, verdict = $3, exit_status = $4,"
                " frames_asked = $5, frames_evaluated = $6, frames_failed = $7,"
                " frames_damaged = $8, frames_lost = $9, width = $10, height = $11,"
                " rect_a = $12, rect_b = $13 WHERE id = $14 AND status = 'incomplete'",
                14, nullptr, params, nullptr, nullptr, 0);
            ended = result != nullptr && std::string(PQcmdTuples(result)) == "1";
            problem = Check(result, PGRES_COMMAND_OK);
        }
        // Problems go with the end that was stored, so they are stored once.
        for (const InputProblem& p : end.problems) {
            if (!ended || !problem.empty()) break;
            const std::string input = Utf8WithHexBytes(p.input),
                              message = Utf8WithHexBytes(p.message);
            const char* values[] = {id.c_str(), OrNull(input), message.c_str()};
            problem = Check(PQexecParams(conn_,
                                         "INSERT INTO problems (run_id, input, message)"
                                         " VALUES ($1, $2, $3)",
                                         3, nullptr, values, nullptr, nullptr, 0),
                            PGRES_COMMAND_OK);
        }
        if (problem.empty()) problem = Exec("COMMIT");
        if (!problem.empty() && !Lost()) PQclear(PQexec(conn_, "ROLLBACK"));
        return problem;
    }

private:
    std::string Insert(const FrameResult& f) {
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

    std::string Failed(bool& outage) {
        outage = Lost();
        return Problem();
    }

    // libpq's message on one line: its hints come on lines of their own.
    std::string Problem() const {
        std::string message = TrimmedEnd(PQerrorMessage(conn_));
        ReplaceAll(message, "\n\t", " ");
        ReplaceAll(message, "\n", " ");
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
    // together on a new database create (or migrate) the tables once. Tables
    // of this version are only read, so a station may have no right to
    // create or alter any.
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
            if (problem.empty()) problem = Exec(kNewTables);
            if (problem.empty())
                problem = Exec(("INSERT INTO y16index_schema VALUES (" +
                                std::to_string(kResultsSchemaVersion) + ")")
                                   .c_str());
        } else if (problem.empty() && version == 1) {
            problem = Exec(kMigrationFromV1);
            if (problem.empty()) problem = Exec(kNewTables);
            if (!problem.empty())
                problem = "migrating the results database from schema version 1: " + problem;
        }
        if (problem.empty()) problem = Exec("COMMIT");
        if (!problem.empty() && !Lost()) PQclear(PQexec(conn_, "ROLLBACK"));
        return problem;
    }

    std::string text_;  // the connection string, kept out of messages
    PGconn* conn_ = nullptr;
    int64_t runId_ = 0;
};

std::unique_ptr<ResultsStore> OpenPostgresResults(const std::string& text, std::string& problem,
                                                  bool& outage) {
    auto db = std::make_unique<PostgresResults>();
    outage = false;
    problem = db->Open(text, outage);
    if (!problem.empty()) return nullptr;
    return db;
}

}  // namespace

}  // namespace y16tool

// This file is the module y16index-postgres.so (module.h); its entries give the
// program the function that opens a database, and the one that describes a
// connection string as it may be shown (run_info.h).
using OpenPostgres = std::unique_ptr<y16tool::ResultsStore> (*)(const std::string& connection,
                                                                std::string& problem, bool& outage);
Y16INDEX_MODULE_ENTRY OpenPostgres y16index_postgres() { return y16tool::OpenPostgresResults; }
using DescribePostgres = std::string (*)(const std::string& connection, std::string& problem);
Y16INDEX_MODULE_ENTRY DescribePostgres y16index_postgres_describe() {
    return y16tool::DescribeConnection;
}
