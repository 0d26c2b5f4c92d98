// Row-wise truncating integer mean of a block of samples, through the row
// kernels (plain::IntMean is the figure as defined).
#pragma once
#include <cstddef>
#include <cstdint>

#include "stats/kernels/kernels.h"

namespace y16index {

// Exact sums of the first rows of a block, kept for a second look at them
// without reading the samples again (the deviation about the block's mean).
// 12 bytes a row: 25.5 KiB of stack, enough for frames of 2,160 rows.
constexpr int32_t kStoredRows = 2176;
struct RowStore {
    uint32_t sum[kStoredRows];
    uint64_t sumSq[kStoredRows];
};
static_assert(kStoredRows % kRowBatch == 0, "a batch of rows is either stored or read again");

// plain::IntMean of a block of rows of at most kMaxRowSamples samples; the
// sums of its first kStoredRows rows go to `store`. Without a store only the
// row sums are taken, not their squares.
int64_t IntMeanByKernels(const uint16_t* block, int32_t width, int32_t rows, ptrdiff_t stride,
                         const Kernels& kernels, RowStore* store);

}  // namespace y16index
