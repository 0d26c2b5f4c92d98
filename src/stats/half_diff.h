// Level difference between the upper and the lower half of a frame
// (plain::HalfDiff is the figure as defined).
#pragma once
#include <cstdint>

namespace y16index {

// plain::HalfDiff from the totals of the row means of each half, which the
// frame pass gathers.
int32_t HalfDiffByKernels(int64_t upperTotal, int64_t lowerTotal, int32_t half);

}  // namespace y16index
