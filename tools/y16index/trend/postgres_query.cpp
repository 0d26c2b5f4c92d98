// The trend's reader of a PostgreSQL results database, built into the module
// y16index-postgres.so beside the writer (gate/postgres.cpp), so that the
// program does not link libpq. Read-only, parameterised, in UTC; libpq's
// messages are cleaned of the connection string, which may hold a password.
#include <libpq-fe.h>

#include <cctype>
#include <cstdlib>

#include "module.h"
#include "run_info.h"
#include "text.h"
#include "trend_db.h"

namespace y16tool {

namespace {

// ?N as PostgreSQL writes it: $N. The queries hold no ? but their parameters.
std::string WithDollarParameters(const std::string& sql) {
    // Only a ? right before a digit changes: "r.station = ?3" becomes "r.station = $3". The length
    // stays the same.
    std::string out = sql;
    for (size_t i = 0; i + 1 < out.size(); ++i)
        if (out[i] == '?' && std::isdigit(static_cast<unsigned char>(out[i + 1]))) out[i] = '$';
    return out;
}

// Owns one connection for its lifetime. Open comes first, as the other calls use the connection
// and session settings it makes.
class PostgresTrend final : public TrendDb {
public:
    // PQfinish takes a null connection, which is what remains when Open stops at the parse.
    ~PostgresTrend() override { PQfinish(conn_); }

    std::string Open(const std::string& text) {
        text_ = text;
        char* error = nullptr;
        // The parse is only a check, and its options are freed at once: a malformed string gets a
        // fixed message instead of libpq's own.
        PQconninfoOption* options = PQconninfoParse(text.c_str(), &error);
        PQfreemem(error);  // it may quote the password
        if (options == nullptr) return "the connection string cannot be read";
        PQconninfoFree(options);
        conn_ = PQconnectdb(text.c_str());
        if (conn_ == nullptr) return "out of memory";
        // A failed connection is still an object that holds the error text, so Problem can read it
        // and the destructor frees it.
        if (PQstatus(conn_) != CONNECTION_OK) return Problem();
        if (PQsetClientEncoding(conn_, "UTF8") != 0) return Problem();
        // Days are UTC days, as in SQLite; and nothing here writes.
        QueryRows unused;
        // Both settings last for the session, so they hold for the queries that follow.
        std::string problem = Query("SET TIME ZONE 'UTC'", {}, unused);
        if (problem.empty()) problem = Query("SET default_transaction_read_only = on", {}, unused);
        return problem;
    }

    std::string Query(const std::string& sql, const std::vector<Cell>& params,
                      QueryRows& rows) override {
        rows.clear();
        std::vector<const char*> values;
        // A null pointer is SQL NULL. The others point into `params`, which outlives the call.
        for (const Cell& p : params) values.push_back(p.isNull ? nullptr : p.text.c_str());
        PGresult* result =
            PQexecParams(conn_, WithDollarParameters(sql).c_str(), static_cast<int>(values.size()),
                         nullptr, values.data(), nullptr, nullptr, 0);
        // libpq may return no result at all, for instance when memory runs out; PQclear accepts
        // that null too.
        const ExecStatusType status = result ? PQresultStatus(result) : PGRES_FATAL_ERROR;
        if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) {
            PQclear(result);
            return Problem();
        }
        for (int r = 0; r < PQntuples(result); ++r) {
            std::vector<Cell>& row = rows.emplace_back(PQnfields(result));
            for (int c = 0; c < static_cast<int>(row.size()); ++c) {
                if (PQgetisnull(result, r, c)) continue;
                row[c].isNull = false;
                row[c].text = PQgetvalue(result, r, c);
                char* end = nullptr;
                // Values arrive as text, so a number is set only if the whole text parses: "12.5"
                // gives 12.5, but "2024-05-01" stops at the first dash and stays text only.
                const double number = std::strtod(row[c].text.c_str(), &end);
                if (!row[c].text.empty() && *end == '\0') row[c].number = number;
            }
        }
        PQclear(result);
        return "";
    }

    Dialect SqlDialect() const override {
        // The Z is a literal, true because Open set the session to UTC. The first ten characters
        // must stay the day, as RunLine::Day cuts them out.
        return {"to_char(r.started, 'YYYY-MM-DD')",
                "to_char(r.started, 'YYYY-MM-DD\"T\"HH24:MI:SS.MS\"Z\"')", true};
    }

    int SchemaVersion(std::string& problem) override {
        QueryRows rows;
        problem = Query("SELECT to_regclass('y16index_schema') IS NOT NULL", {}, rows);
        // to_regclass gives NULL for an absent table instead of an error, so a database without
        // the schema reports version 0 and no problem. A true boolean arrives as "t".
        if (!problem.empty() || rows.size() != 1 || rows[0][0].text != "t") return 0;
        problem = Query("SELECT max(version) FROM y16index_schema", {}, rows);
        return problem.empty() && rows.size() == 1 ? static_cast<int>(rows[0][0].number) : 0;
    }

private:
    std::string Problem() const {
        std::string message = TrimmedEnd(PQerrorMessage(conn_));
        ReplaceAll(message, text_, kHiddenConnection);
        // The fallback matters because an empty string would tell the caller that all went well.
        return message.empty() ? "the server failed" : message;
    }

    std::string text_;
    PGconn* conn_ = nullptr;
};

std::unique_ptr<TrendDb> OpenPostgresTrendDb(const std::string& text, std::string& problem) {
    auto db = std::make_unique<PostgresTrend>();
    problem = db->Open(text);
    // Dropping `db` here closes whatever connection Open had made.
    if (!problem.empty()) return nullptr;
    return db;
}

}  // namespace

}  // namespace y16tool

// OpenTrendDb looks this entry up by its name as a string, so a rename must be made in both
// places.
Y16INDEX_MODULE_ENTRY y16tool::OpenPostgresTrend y16index_postgres_trend() {
    return y16tool::OpenPostgresTrendDb;
}
