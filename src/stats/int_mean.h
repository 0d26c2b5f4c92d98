// Row-wise truncating integer mean of a block of samples.
#pragma once
#include <cstddef>
#include <cstdint>

#include "stats/kernels/kernels.h"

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

// Exact sums of the first rows of a block, kept for a second look at them
// without reading the samples again (the deviation about the block's mean).
// 12 bytes a row: 25.5 KiB of stack, enough for frames of 2,160 rows.
constexpr int32_t kStoredRows = 2176;
struct RowStore {
    uint32_t sum[kStoredRows];
    uint64_t sumSq[kStoredRows];
};
static_assert(kStoredRows % kRowBatch == 0, "a batch of rows is either stored or read again");

// IntMean of a block of rows of at most 32768 samples, through the row
// kernels; the sums of its first kStoredRows rows go to `store`. Without a
// store only the row sums are taken, not their squares.
int64_t IntMeanOfBlock(const uint16_t* block, int32_t width, int32_t rows, ptrdiff_t stride,
                       const Kernels& kernels, RowStore* store);

}  // namespace y16index
