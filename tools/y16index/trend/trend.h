// `y16index trend`: trends across the runs of a results database, as a page,
// JSON or a summary on stdout.
#ifndef Y16INDEX_TOOL_TREND_TREND_H
#define Y16INDEX_TOOL_TREND_TREND_H

#include <string>
#include <vector>

#include "control.h"
#include "trend_data.h"
#include "trend_options.h"

namespace y16tool {

// The schema the trend reads: runs with their station, verdict and status.
constexpr int kTrendSchemaVersion = 2;

// A point that breaks a rule within the latest runs.
struct Alarm {
    size_t chart, point;
};

// Units, yields and retests summed over the lines of one day, of one station, or all.
struct YieldTotal {
    std::string key;
    uint64_t units = 0, firstPass = 0, finalPass = 0, retests = 0;
};

struct TrendResult {
    TrendOptions options;
    std::string database;   // as it may be shown: no password
    std::string generated;  // UTC
    std::vector<RunLine> runs;
    std::vector<YieldLine> yields;
    std::vector<Chart> charts;
    std::vector<Unit> worst;
    std::vector<Alarm> alarms;
};

// By day (byStation false) or by station; a total of every line last.
std::vector<YieldTotal> YieldTotals(const std::vector<YieldLine>& yields, bool byStation);

std::string TrendJson(const TrendResult& result);
std::string TrendPage(const TrendResult& result);
std::string TrendSummary(const TrendResult& result);

// The subcommand, given the arguments after "trend"; returns the exit status.
int TrendMain(int argc, char** argv);

}  // namespace y16tool

#endif
