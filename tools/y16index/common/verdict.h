// Limits on the figures of a frame and the verdict they give: what every
// output reads of the gate. The gate (gate/limits.h) reads and applies them.
#ifndef Y16INDEX_TOOL_COMMON_VERDICT_H
#define Y16INDEX_TOOL_COMMON_VERDICT_H

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "GetIndexofY16.h"

namespace y16tool {

struct Limit {
    std::string figure;  // one of the record's field names, e.g. "stdDev"
    bool isMax = true;   // max: the figure must be <= value; min: >= value
    double value = 0;
    std::string valueText;  // as the user wrote it, for names and messages

    // "stdDev<=12.5" or "contrastToNoise>=3": how a failed limit is named.
    std::string Name() const;
};

// The judgement of one frame: the indices (into the limits) of those it failed.
struct Verdict {
    std::vector<size_t> failed;
    bool Passed() const { return failed.empty(); }
};

// The record's fields in its order, as the tool's outputs and tables name them.
constexpr size_t kFigureCount = 5;
extern const std::array<const char*, kFigureCount> kFigureNames;
// The figure at an index into kFigureNames.
double FigureAt(const IndexofY16& figures, size_t figure);
// The index of a figure's name in kFigureNames; kFigureCount for none.
size_t FigureIndex(std::string_view name);

// The figure by its field name; false for an unknown name.
bool FigureValue(const IndexofY16& figures, const std::string& figure, double& value);

// The names of the failed limits joined by ';' ("" when it passed).
std::string FailedText(const std::vector<Limit>& limits, const Verdict& verdict);

// All the limits, named as above and joined by ';'.
std::string LimitsText(const std::vector<Limit>& limits);

}  // namespace y16tool

#endif
