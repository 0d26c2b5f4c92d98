/*
 * Builds the two aggregate queries of the trend and turns their rows into RunLine and YieldLine
 * records. The SQL is written once: InDialect puts the database's own day and time expressions in
 * place of {day} and {time}, and FilterParameters supplies the values for ?1 to ?4. Both loaders
 * use the same kChosen condition, so runs and yields follow one filter. Columns are read by
 * position, so a change to a select list must be matched where its rows are read.
 */
#include "trend_data.h"

#include "text.h"

namespace y16tool {

namespace {

// The filter's parameters ?1 .. ?4; a NULL one chooses all.
const char* const kChosen =
    " r.status <> 'incomplete'"
    " AND (CAST(?1 AS TEXT) IS NULL OR {day} >= ?1)"
    " AND (CAST(?2 AS TEXT) IS NULL OR {day} <= ?2)"
    " AND (CAST(?3 AS TEXT) IS NULL OR r.station = ?3)"
    " AND (CAST(?4 AS TEXT) IS NULL OR r.label LIKE ?4 ESCAPE '\\')";

std::string InDialect(std::string sql, const Dialect& dialect) {
    ReplaceAll(sql, "{day}", dialect.day);
    ReplaceAll(sql, "{time}", dialect.time);
    return sql;
}

// The order of the cells is that of ?1 to ?4 in kChosen: from, to, station, label. An empty field
// becomes a NULL cell, which switches its condition off.
std::vector<Cell> FilterParameters(const TrendFilter& f, bool hexNames) {
    auto optional = [](const std::string& text) { return text.empty() ? Cell{} : TextCell(text); };
    // PostgreSQL holds names as the tool writes them there (\xNN, \\).
    const std::string label = hexNames ? Utf8WithHexBytes(f.labelPattern) : f.labelPattern;
    // LikePattern comes after the hex writing, so the backslashes which that adds are escaped in
    // turn and match literally.
    return {optional(f.from), optional(f.to),
            optional(hexNames ? Utf8WithHexBytes(f.station) : f.station),
            optional(f.labelPattern.empty() ? "" : LikePattern(label))};
}

uint64_t Count(const Cell& cell) { return cell.isNull ? 0 : static_cast<uint64_t>(cell.number); }

}  // namespace

// LIKE's own marks in the glob are escaped so that they match themselves: AB_*? becomes AB\_%_.
std::string LikePattern(const std::string& glob) {
    std::string like;
    for (const char c : glob) {
        if (c == '*') like += '%';
        else if (c == '?') like += '_';
        else if (c == '%' || c == '_' || c == '\\') like += std::string("\\") + c;
        else like += c;
    }
    return like;
}

std::string LoadRuns(TrendDb& db, const TrendFilter& filter, std::vector<RunLine>& runs) {
    std::string sql =
        "SELECT r.id, {time}, r.station, r.label, r.limits, r.verdict, count(f.run_id)";
    for (const char* name : kFigureNames) {
        // Quoted because PostgreSQL folds unquoted names to lower case, and figure names such as
        // stdDev have capitals.
        const std::string column = std::string("f.\"") + name + "\"";
        sql += ", avg(CAST(" + column + " AS DOUBLE PRECISION)), min(" + column + "), max(" +
               column + ")";
    }
    // The LEFT JOIN keeps a run without frames; its count is 0, because count(f.run_id) passes
    // over NULL. The id settles equal start times, so the order that moving ranges and rules
    // depend on is fixed.
    sql += " FROM runs r LEFT JOIN frames f ON f.run_id = r.id WHERE" + std::string(kChosen) +
           " GROUP BY r.id, r.started, r.station, r.label, r.limits, r.verdict"
           " ORDER BY r.started, r.id";
    const Dialect dialect = db.SqlDialect();
    QueryRows rows;
    const std::string problem =
        db.Query(InDialect(sql, dialect), FilterParameters(filter, dialect.hexNames), rows);
    if (!problem.empty()) return problem;
    // Cleared only after the query succeeded, so on a problem the caller's runs are as they were.
    runs.clear();
    for (const std::vector<Cell>& row : rows) {
        RunLine run;
        run.id = static_cast<int64_t>(row[0].number);
        run.started = row[1].text;
        run.station = row[2].text;
        // Kept apart from the text, as a NULL label and an empty one would look alike there.
        run.hasLabel = !row[3].isNull;
        run.label = row[3].text;
        run.limits = row[4].text;
        run.verdict = row[5].text;
        run.frames = Count(row[6]);
        // Seven columns come before the figures, then three for each: figure 0 is in columns 7 to
        // 9, figure 1 in 10 to 12.
        for (size_t k = 0; k < kFigureCount; ++k) {
            run.mean[k] = row[7 + 3 * k].number;
            run.min[k] = row[8 + 3 * k].number;
            run.max[k] = row[9 + 3 * k].number;
        }
        runs.push_back(run);
    }
    return "";
}

// Ranks a label's runs from both ends and joins the first to the last. A label that ran fail,
// fail, pass adds 1 unit, 0 first passes, 1 final pass and 2 retests, all to the day and station
// of its first run. The ranks are taken after the filter, so "first" means first among the chosen
// runs. A label with one run is joined to itself and adds no retest.
std::string LoadYields(TrendDb& db, const TrendFilter& filter, std::vector<YieldLine>& yields) {
    // A unit is a label; its first and last runs are among those that ended
    // with a verdict (runs without limits have none and are not counted).
    const std::string sql =
        "WITH counted AS ("
        " SELECT r.label, r.station, r.verdict, {day} AS day,"
        "  row_number() OVER (PARTITION BY r.label ORDER BY r.started, r.id) AS first_rank,"
        "  row_number() OVER (PARTITION BY r.label ORDER BY r.started DESC, r.id DESC)"
        "   AS last_rank,"
        "  count(*) OVER (PARTITION BY r.label) AS runs"
        " FROM runs r WHERE r.verdict IS NOT NULL AND r.label IS NOT NULL AND" +
        std::string(kChosen) +
        "), units AS ("
        " SELECT f.day, f.station, f.runs, f.verdict AS first_verdict, l.verdict AS last_verdict"
        " FROM counted f JOIN counted l ON l.label = f.label AND l.last_rank = 1"
        " WHERE f.first_rank = 1)"
        " SELECT day, station, count(*),"
        " sum(CASE WHEN first_verdict = 'pass' THEN 1 ELSE 0 END),"
        " sum(CASE WHEN last_verdict = 'pass' THEN 1 ELSE 0 END), sum(runs - 1)"
        " FROM units GROUP BY day, station ORDER BY day, station";
    QueryRows rows;
    const Dialect dialect = db.SqlDialect();
    const std::string problem =
        db.Query(InDialect(sql, dialect), FilterParameters(filter, dialect.hexNames), rows);
    if (!problem.empty()) return problem;
    // The fields below are filled by position, so the select list must keep the order of
    // YieldLine's members.
    yields.clear();
    for (const std::vector<Cell>& row : rows)
        yields.push_back(YieldLine{row[0].text, row[1].text, Count(row[2]), Count(row[3]),
                                   Count(row[4]), Count(row[5])});
    return "";
}

}  // namespace y16tool
