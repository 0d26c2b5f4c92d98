// Row-wise truncating integer mean of a block of samples.
#pragma once
#include <cstddef>
#include <cstdint>

namespace y16index {

// The level of `rows` rows of `width` samples, the first at `block`, each next
// row `stride` samples further on (stride == width for a contiguous block).
// Each row sum is divided by `width` truncating, the row means are added and
// the total is divided by `rows` truncating; the result is integral.
// Accumulators are 64-bit, so rows of any width and blocks of any height give
// the same figure as 32-bit ones would where those do not wrap.
// Callers pass width >= 1 and rows >= 1.
double IntMean(const uint16_t* block, int32_t width, int32_t rows, ptrdiff_t stride);

// Sum of one row of `width` samples, exact.
int64_t RowSum(const uint16_t* row, int32_t width);

}  // namespace y16index
