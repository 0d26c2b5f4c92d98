// Level difference between the upper and the lower half of a frame.
#pragma once
#include <cstdint>

namespace y16index {

// |IntMean(last height/2 rows) - IntMean(first height/2 rows)|; for an odd
// height the middle row takes no part. The halves are read in place: they are
// contiguous runs of rows, so no copy is needed. Callers pass height >= 2.
int32_t HalfDiff(const uint16_t* frame, int32_t width, int32_t height);

// The same figure from the totals of the row means of each half.
int32_t HalfDiffOfTotals(int64_t upperTotal, int64_t lowerTotal, int32_t half);

}  // namespace y16index
