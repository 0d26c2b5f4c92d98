// The verdicts counted, and the run summed up on stderr: with limits,
// "y16index: INPUT: N frames, P passed, F failed" at the end of each input;
// after a live input or a signal, and with --json and limits, a last line
// saying how the run ended and its counts (a JSON object with --json).
#ifndef Y16INDEX_TOOL_GATE_SUMMARY_H
#define Y16INDEX_TOOL_GATE_SUMMARY_H

#include <cstdint>
#include <string>
#include <vector>

#include "output.h"

namespace y16tool {

class VerdictSummary : public Output {
public:
    VerdictSummary(bool judged, std::vector<std::string> names, bool json = false,
                   bool live = false);
    void Add(const Row& row, const FrameView& samples) override;
    void EndInput(size_t inputIndex, const std::string& problem) override;
    // Writes the run's last line; finished after every other output, so that
    // it states the run's final status.
    bool Finish(const RunOutcome& outcome) override;
    uint64_t FailedFrames() const { return totalFailed_; }

private:
    bool judged_, json_, live_;
    std::vector<std::string> names_;
    uint64_t frames_ = 0, passed_ = 0, totalFailed_ = 0;
};

}  // namespace y16tool

#endif
