#include "summary.h"

#include "diagnostics.h"
#include "text.h"

namespace y16tool {

VerdictSummary::VerdictSummary(bool judged, std::vector<std::string> names)
    : judged_(judged), names_(std::move(names)) {}

void VerdictSummary::Add(const Row& row, const FrameView&) {
    ++frames_;
    if (row.verdict.Passed()) ++passed_;
}

void VerdictSummary::EndInput(size_t inputIndex, const std::string&) {
    const uint64_t failed = frames_ - passed_;
    totalFailed_ += failed;
    if (judged_)
        Diagnose(ShownInputName(names_[inputIndex]), CountOf(frames_, "frame") + ", " +
                                                         std::to_string(passed_) + " passed, " +
                                                         std::to_string(failed) + " failed");
    frames_ = passed_ = 0;
}

}  // namespace y16tool
