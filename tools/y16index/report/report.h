// The self-contained HTML report of a run: one frame shown with its figures
// and histogram, and every frame's figures plotted against the frame index.
#ifndef Y16INDEX_TOOL_REPORT_REPORT_H
#define Y16INDEX_TOOL_REPORT_REPORT_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "output.h"
#include "rect.h"
#include "verdict.h"

namespace y16tool {

struct ReportSettings {
    std::string path;
    uint64_t shownFrame = 0;          // counted over all frames of the run
    std::vector<std::string> inputs;  // names, for the legend of a run over several
    std::string commandLine;          // as the report states it
    std::vector<Limit> limits;        // shown beside the figures and drawn in the plots
    std::string label;                // the unit's, in the header
    unsigned heldFrames = 1;          // whose pixels the page keeps, from the one shown on
};

// Where a report at `reportPath` writes every frame's figures when its table
// cannot show them all: the path with .csv for its .html or .htm, or added.
std::string ReportCsvPath(const std::string& reportPath);

// The frame shown and the next heldFrames - 1 are copied when they pass; of
// the others only their figures are kept. The page is written when the run
// finishes.
std::unique_ptr<Output> ReportOutput(const ReportSettings& settings);

}  // namespace y16tool

#endif
