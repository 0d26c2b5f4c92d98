// Spread of a block of samples about a given centre, through the row kernels
// (plain::Deviation is the figure as defined).
#pragma once
#include <cstddef>
#include <cstdint>

#include "stats/int_mean.h"
#include "stats/kernels/kernels.h"

namespace y16index {

// plain::Deviation for rows of at most kMaxRowSamples samples and an
// integral centre, from exact row sums. A row's sum of (v - centre)^2 is then
// an integer below 2^53, and a double sum of integers that stays below 2^53
// is exact in any order, so it equals the row's double sum in column order.
// The rows' shares are still added one by one in row order, as doubles. The
// first kStoredRows rows come from `store`, the rest are read again.
double DeviationByKernels(const RowStore& store, const uint16_t* block, int32_t width, int32_t rows,
                          ptrdiff_t stride, int64_t centre, const Kernels& kernels);

}  // namespace y16index
