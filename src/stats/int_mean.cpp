/*
 * Averages the row means of a block, turning each row sum into a mean with one divisor prepared
 * for the width. Given a store, it also keeps sums and squares of the early rows for a later
 * deviation.
 */
#include "stats/int_mean.h"

#include "stats/row_divisor.h"

namespace y16index {

int64_t IntMeanByKernels(const uint16_t* block, int32_t width, int32_t rows, ptrdiff_t stride,
                         const Kernels& kernels, RowStore* store) {
    const RowDivisor byWidth = MakeRowDivisor(static_cast<uint32_t>(width));
    int64_t total = 0;
    uint32_t batch[kRowBatch];
    for (int32_t first = 0; first < rows; first += kRowBatch) {
        const int32_t count = rows - first < kRowBatch ? rows - first : kRowBatch;
        const uint16_t* rowsOfBatch = block + first * stride;
        // Rows past the store are read again for their squares when needed.
        const uint32_t* sums = batch;
        if (store != nullptr && first < kStoredRows) {
            // The kernel writes straight into the store, so a batch that starts below kStoredRows
            // must also end within it.
            kernels.blockRows(rowsOfBatch, width, count, stride, store->sum + first,
                              store->sumSq + first);
            sums = store->sum + first;
        } else {
            kernels.blockRowSums(rowsOfBatch, width, count, stride, batch);
        }
        for (int32_t i = 0; i < count; ++i) total += DivideRowSum(sums[i], byWidth);
    }
    // Integer division truncates, and rows must be at least 1.
    return total / rows;
}

}  // namespace y16index
