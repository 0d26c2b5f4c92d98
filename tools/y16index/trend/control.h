// The statistics of the trend, over the runs' means: an individuals chart
// with its centre line and ±3 sigma limits (sigma from the average moving
// range of a baseline), the Western Electric rules, the process capability
// against the runs' own limits, and the units that fared worst.
#ifndef Y16INDEX_TOOL_TREND_CONTROL_H
#define Y16INDEX_TOOL_TREND_CONTROL_H

#include <cstddef>
#include <string>
#include <vector>

#include "trend_data.h"
#include "verdict.h"

namespace y16tool {

constexpr int kRuleCount = 4;

// The runs that set the centre line and sigma: the first `runs` points of a
// chart, or, when `from` is set, the points of runs started in the UTC days
// from .. to (both included).
struct Baseline {
    size_t runs = 20;
    std::string from, to;
};

// A run's mean of the figure, with the least and greatest frame; `rules` has
// bit k - 1 set when Western Electric rule k breaks at this point.
struct ChartPoint {
    size_t run;  // into the runs
    double value, min, max;
    unsigned rules = 0;
    bool inBaseline = false;
};

// Cpk (sigma within, from the moving range) and Ppk (overall sigma) of the
// points whose run used the limits `limitsText` on the figure (those of the
// latest run that set any on it). NaN where a side has no limit or there
// are too few points.
struct Capability {
    std::string limitsText;  // "" when no run set a limit on the figure
    double lower = NAN, upper = NAN;
    size_t points = 0;
    double mean = NAN, sigmaWithin = NAN, sigmaOverall = NAN, cpk = NAN, ppk = NAN;
};

struct Chart {
    size_t figure = 0;  // into kFigureNames
    std::vector<ChartPoint> points;
    size_t baselinePoints = 0;
    double centre = NAN, sigma = NAN;  // NaN with fewer than two baseline points
    Capability capability;
};

// d2 for moving ranges of two: sigma = MR-bar / 1.128.
constexpr double kMovingRangeD2 = 1.128;

// MR-bar / d2 of consecutive values; NaN for fewer than two.
double MovingRangeSigma(const std::vector<double>& values);

// For each value, which rules break there (bit k - 1 for rule k): 1, beyond
// 3 sigma; 2, two of the last three beyond 2 sigma on one side; 3, four of
// the last five beyond 1 sigma on one side; 4, the last eight on one side of
// the centre. The point itself must be one of those that make the pattern.
std::vector<unsigned> RuleBreaks(const std::vector<double>& values, double centre, double sigma);

Chart ChartOf(size_t figure, const std::vector<RunLine>& runs, const Baseline& baseline);

// A run's limits as runs.limits holds them ("stdDev<=980;contrastToNoise>=1.6").
std::vector<Limit> RunLimits(const std::string& text);

struct Unit {
    std::string label;
    std::vector<size_t> runs;  // into the runs, in order
    size_t failedRuns = 0;
    std::string lastVerdict;  // of its last run with a verdict
};

// Units with a failed run: those whose last run failed first, then by the
// failed runs, then by all runs; at most `count`.
std::vector<Unit> WorstUnits(const std::vector<RunLine>& runs, size_t count);

}  // namespace y16tool

#endif
