/*
 * Carries out the trend subcommand from its arguments to its exit status. TrendMain fills one
 * TrendResult in stages: the options, then the runs and yields that Gather reads, then the charts,
 * alarms and worst units that Analyse derives, and last the output made from it. The stages must
 * keep this order, as they read what the earlier ones left. Problems travel as strings, empty on
 * success. The status is 2 for wrong usage, 1 for a failure, kTrendAlarm for alarms and 0
 * otherwise.
 */
#include "trend.h"

#include <cstdio>
#include <map>

#include "diagnostics.h"
#include "output_file.h"
#include "run_info.h"

namespace y16tool {

std::vector<YieldTotal> YieldTotals(const std::vector<YieldLine>& yields, bool byStation) {
    std::map<std::string, YieldTotal> groups;
    // Kept outside the map, so a station called "all" does not mix with the total.
    YieldTotal all{"all"};
    for (const YieldLine& line : yields) {
        const std::string& key = byStation ? line.station : line.day;
        // One pass adds the line to its group and to the total; a group starts from zeros at its
        // first line.
        for (YieldTotal* t : {&groups[key], &all}) {
            t->units += line.units;
            t->firstPass += line.firstPass;
            t->finalPass += line.finalPass;
            t->retests += line.retests;
        }
        groups[key].key = key;
    }
    std::vector<YieldTotal> totals;
    // The map is ordered by key, so days come out in date order and stations by name.
    for (const auto& [key, total] : groups) totals.push_back(total);
    totals.push_back(all);
    return totals;
}

namespace {

// Reads the database; "" or the problem.
std::string Gather(TrendDb& db, TrendResult& result) {
    std::string problem;
    const int version = db.SchemaVersion(problem);
    if (!problem.empty()) return problem;
    // The match must be exact, newer versions included, and is tested before the queries that rely
    // on this schema's columns.
    if (version != kTrendSchemaVersion)
        return "the results database has schema version " + std::to_string(version) +
               "; the trend reads version " + std::to_string(kTrendSchemaVersion) +
               (version < kTrendSchemaVersion ? " (a run of this y16index on it migrates it)" : "");
    problem = LoadRuns(db, result.options.filter, result.runs);
    if (problem.empty()) problem = LoadYields(db, result.options.filter, result.yields);
    return problem;
}

void Analyse(TrendResult& result) {
    const size_t runs = result.runs.size(), window = result.options.alarmWindow;
    // With 30 runs and a window of 10 the latest are runs 20 to 29; the test avoids an unsigned
    // wrap when there are fewer runs than the window.
    const size_t latest = runs > window ? runs - window : 0;
    for (size_t figure = 0; figure < kFigureCount; ++figure) {
        result.charts.push_back(ChartOf(figure, result.runs, result.options.baseline));
        const Chart& chart = result.charts.back();
        // The window counts runs, not points, so a run without this figure still takes up a place
        // in it.
        for (size_t p = 0; p < chart.points.size(); ++p)
            if (chart.points[p].rules != 0 && chart.points[p].run >= latest)
                result.alarms.push_back(Alarm{result.charts.size() - 1, p});
    }
    result.worst = WorstUnits(result.runs, result.options.worstUnits);
}

}  // namespace

int TrendMain(int argc, char** argv) {
    TrendResult result;
    const std::string usage = ParseTrendOptions(argc, argv, result.options);
    if (!usage.empty()) {
        Diagnose(usage + " (try y16index trend --help)");
        return 2;
    }
    const TrendOptions& options = result.options;
    if (options.help) {
        std::fputs(TrendUsage().c_str(), stdout);
        return 0;
    }
    result.database = WithoutPassword(options.db);
    // Tested before the database is opened, so an unusable report path fails without the reading.
    if (!options.report.empty()) {
        const std::string problem = NotARegularFileProblem(options.report);
        if (!problem.empty()) {
            Diagnose(options.report, problem);
            return 1;
        }
    }
    std::string problem;
    std::unique_ptr<TrendDb> db = OpenTrendDb(options.db, problem);
    if (db) problem = Gather(*db, result);
    db.reset();
    // Catches a failed open as well as a failed read, since both leave their text in `problem`.
    if (!problem.empty()) {
        Diagnose(result.database, "results database: " + problem);
        return 1;
    }
    result.generated = UtcTimestamp();
    Analyse(result);
    if (!options.report.empty()) {
        problem = WriteOutputFile(options.report, TrendPage(result));
        if (!problem.empty()) {
            Diagnose(options.report, problem);
            return 1;
        }
    }
    // JSON may go along with a report, but the summary is printed only when neither was asked for.
    if (options.json) std::fputs(TrendJson(result).c_str(), stdout);
    else if (options.report.empty()) std::fputs(TrendSummary(result).c_str(), stdout);
    // Output is buffered, so a full disk or closed pipe may show only at the flush; without this
    // test the status could claim success.
    if (std::fflush(stdout) != 0) {
        Diagnose("stdout", "cannot be written");
        return 1;
    }
    return result.alarms.empty() ? 0 : kTrendAlarm;
}

}  // namespace y16tool
