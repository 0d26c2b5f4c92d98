// The report's plots, as inline SVG: a frame's histogram and a figure's
// values across the frames of the run.
#ifndef Y16INDEX_TOOL_REPORT_PLOTS_H
#define Y16INDEX_TOOL_REPORT_PLOTS_H

#include <cstddef>
#include <string>
#include <vector>

#include "levels.h"

namespace y16tool {

// `v` with printf's `format`, or as FormatDouble writes the non-finite values.
std::string Number(double v, const char* format = "%.6g");

// The histogram of a frame of `count` samples on a log scale, with its cut
// levels marked.
std::string Histogram(const Levels& levels, size_t count);

// One figure against the frame index of the run. `starts` holds the index of
// each input's first frame, drawn as a boundary with the input's number.
// The limits set on the figure are drawn as red dashed lines.
std::string SeriesPlot(const char* name, const std::vector<double>& values, size_t shown,
                       const std::vector<size_t>& starts, const std::vector<double>& limits);

}  // namespace y16tool

#endif
