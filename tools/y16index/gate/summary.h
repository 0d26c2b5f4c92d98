// The verdicts counted: with limits, "y16index: INPUT: N frames, P passed,
// F failed" on stderr at the end of each input, and the run's failed frames
// for its exit status.
#ifndef Y16INDEX_TOOL_GATE_SUMMARY_H
#define Y16INDEX_TOOL_GATE_SUMMARY_H

#include <cstdint>
#include <string>
#include <vector>

#include "output.h"

namespace y16tool {

class VerdictSummary : public Output {
public:
    VerdictSummary(bool judged, std::vector<std::string> names);
    void Add(const Row& row, const FrameView& samples) override;
    void EndInput(size_t inputIndex, const std::string& problem) override;
    uint64_t FailedFrames() const { return totalFailed_; }

private:
    bool judged_;
    std::vector<std::string> names_;
    uint64_t frames_ = 0, passed_ = 0, totalFailed_ = 0;
};

}  // namespace y16tool

#endif
