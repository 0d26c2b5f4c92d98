// The command line of `y16index trend`: its own options, declared once in a
// table from which both the parser and --help are made.
#ifndef Y16INDEX_TOOL_TREND_TREND_OPTIONS_H
#define Y16INDEX_TOOL_TREND_TREND_OPTIONS_H

#include <cstddef>
#include <string>

#include "control.h"
#include "trend_data.h"

namespace y16tool {

// The trend's exit statuses beyond the tool's 0, 1 (the database could not be
// read, or the page not written) and 2 (a bad command line).
constexpr int kTrendAlarm = 4;  // a rule breaks within the latest runs

struct TrendOptions {
    std::string db, report;
    TrendFilter filter;
    Baseline baseline;
    size_t alarmWindow = 10;  // the latest runs, whose rule breaks raise the alarm
    size_t worstUnits = 10;
    bool json = false, help = false;
};

// Fills `options` from the arguments after "trend"; "" or the problem.
std::string ParseTrendOptions(int argc, char** argv, TrendOptions& options);

std::string TrendUsage();

}  // namespace y16tool

#endif
