// Relative spread of a frame after its darkest and brightest samples are cut.
#pragma once
#include <cstdint>

namespace y16index {

// The two cut levels at one per mille of `count` samples from each end.
struct CutLevels {
    int32_t low;   // the k-th smallest value (0 when k is 0)
    int32_t high;  // the k-th largest value (65535 when k is 0)
};

// k = count / 1000. Cut levels of the `count` samples at `frame`.
CutLevels FindCutLevels(const uint16_t* frame, int64_t count);

// Deviation of the samples strictly between the cut levels about their
// truncated integer mean, divided by that mean. NaN when no sample lies
// strictly between the cuts.
double NonUniformity(const uint16_t* frame, int32_t width, int32_t height);

}  // namespace y16index
