// The results database as the trend reads it: queries with bound parameters
// whose rows come back as cells, from an SQLite file (linked) or a PostgreSQL
// server (through the module y16index-postgres.so, so that the tool does not
// link libpq).
#ifndef Y16INDEX_TOOL_TREND_TREND_DB_H
#define Y16INDEX_TOOL_TREND_TREND_DB_H

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace y16tool {

// One value of a result row: NULL, or its text and, where it reads as one,
// its number (exact for SQLite's REAL, as the server writes it for PostgreSQL).
struct Cell {
    bool isNull = true;
    std::string text;
    double number = NAN;
};

using QueryRows = std::vector<std::vector<Cell>>;

// What differs between the two back ends' SQL, spliced into the queries in
// place of {day} and {time}; never anything of the command line.
struct Dialect {
    const char* day;   // the UTC day of r.started, YYYY-MM-DD
    const char* time;  // r.started as UTC ISO 8601 text
    bool hexNames;     // names are stored as Utf8WithHexBytes writes them
};

class TrendDb {
public:
    virtual ~TrendDb() = default;
    // Runs `sql`, whose parameters are written ?1 .. ?N, with `params` bound
    // to them (an isNull cell binds NULL); "" or the problem.
    virtual std::string Query(const std::string& sql, const std::vector<Cell>& params,
                              QueryRows& rows) = 0;
    virtual Dialect SqlDialect() const = 0;
    // The schema version the database says it has.
    virtual int SchemaVersion(std::string& problem) = 0;
};

// Opens `target` (an SQLite file name or a PostgreSQL connection string) for
// reading only; nullptr and the problem when it cannot.
std::unique_ptr<TrendDb> OpenTrendDb(const std::string& target, std::string& problem);

// The module's entry gives a function of this type.
using OpenPostgresTrend = std::unique_ptr<TrendDb> (*)(const std::string& connection,
                                                       std::string& problem);

// A text parameter.
Cell TextCell(const std::string& text);

}  // namespace y16tool

#endif
