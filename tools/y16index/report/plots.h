// The report's plots, as inline SVG: a frame's histogram and a figure's
// values across the frames of the run.
#ifndef Y16INDEX_TOOL_REPORT_PLOTS_H
#define Y16INDEX_TOOL_REPORT_PLOTS_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "levels.h"
#include "summary.h"
#include "verdict.h"

namespace y16tool {

// A plot of the run is this many units wide, one column of the summary each.
constexpr size_t kPlotColumns = 1000;

// `v` with printf's `format`, or as FormatDouble writes the non-finite values.
std::string Number(double v, const char* format = "%.6g");

// Axis ticks at round values: a step of 1, 2 or 5 times a power of ten, and
// the range [first, last] of whole steps that covers what was asked.
struct Ticks {
    double step = 1;
    int64_t first = 0, last = 0;  // in steps
    int decimals = 0;             // that show the step exactly
    double Value(int64_t k) const { return static_cast<double>(k) * step; }
    std::string Text(int64_t k) const;
};
// About `intervals` steps over [lo, hi] (lo < hi); no step below `minStep`.
Ticks RoundTicks(double lo, double hi, int intervals, double minStep = 0);

// The histogram of a frame of `count` samples on a log scale, with its cut
// levels marked.
std::string Histogram(const Levels& levels, size_t count);

// What a plot of one figure across the run shows besides the summary.
struct SeriesMarks {
    uint64_t shown = 0;                // the frame shown, counted over the run
    double shownValue = 0;             // its figure
    std::vector<size_t> starts;        // each input's first frame, drawn as a boundary
    std::vector<const Limit*> limits;  // set on this figure, drawn as red dashed lines
};

// Figure `figure` of the summary against the frame index of the run: each
// column's range, every column with a failing frame marked under the plot.
std::string SeriesPlot(size_t figure, const ColumnSummary& summary, const SeriesMarks& marks);

}  // namespace y16tool

#endif
