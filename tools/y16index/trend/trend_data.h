// What the trend reads of the results database, aggregated there: one line a
// run (its frames' mean, min and max of each figure) and one a day and
// station (units, first-pass and final yield, retests). No frame row is read.
#ifndef Y16INDEX_TOOL_TREND_TREND_DATA_H
#define Y16INDEX_TOOL_TREND_TREND_DATA_H

#include <cstdint>
#include <string>
#include <vector>

#include "trend_db.h"
#include "verdict.h"

namespace y16tool {

// The chosen runs; an empty field chooses all. Days are UTC, YYYY-MM-DD,
// both ends included; `labelPattern` is a glob (* any text, ? one character).
struct TrendFilter {
    std::string from, to, station, labelPattern;
};

// A run that ended (status not 'incomplete'), in the order started.
struct RunLine {
    int64_t id = 0;
    std::string started, station, label, limits, verdict;  // verdict "" when NULL
    bool hasLabel = false;
    uint64_t frames = 0;
    // Over the run's frames; NaN where it has no value of the figure.
    double mean[kFigureCount], min[kFigureCount], max[kFigureCount];
    std::string Day() const { return started.substr(0, 10); }
};

// Units by the day and station of their first run that ended with a verdict.
struct YieldLine {
    std::string day, station;
    uint64_t units = 0, firstPass = 0, finalPass = 0, retests = 0;
};

// The glob as a LIKE pattern with '\' as its escape.
std::string LikePattern(const std::string& glob);

// "" or the problem; nothing of the filter is spliced into the SQL.
std::string LoadRuns(TrendDb& db, const TrendFilter& filter, std::vector<RunLine>& runs);
std::string LoadYields(TrendDb& db, const TrendFilter& filter, std::vector<YieldLine>& yields);

}  // namespace y16tool

#endif
