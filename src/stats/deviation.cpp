/*
 * Computes a root mean square deviation from row sums and row sums of squares, batch by batch.
 * Early batches come from the store, which a pass over the same block must have filled beforehand;
 * later ones are read again.
 */
#include "stats/deviation.h"

#include <cmath>

namespace y16index {

double DeviationByKernels(const RowStore& store, const uint16_t* block, int32_t width, int32_t rows,
                          ptrdiff_t stride, int64_t centre, const Kernels& kernels) {
    // sum (v - c)^2 = sumSq - c * (2 sum - width * c); every term below 2^49.
    const int64_t widthTimesCentre = width * centre;
    double total = 0.0;
    uint32_t batchSum[kRowBatch];
    uint64_t batchSumSq[kRowBatch];
    for (int32_t first = 0; first < rows; first += kRowBatch) {
        const int32_t count = rows - first < kRowBatch ? rows - first : kRowBatch;
        // The first row decides for the whole batch, so kStoredRows must be a multiple of
        // kRowBatch.
        const bool stored = first < kStoredRows;
        if (!stored)
            kernels.blockRows(block + first * stride, width, count, stride, batchSum, batchSumSq);
        const uint32_t* sum = stored ? store.sum + first : batchSum;
        const uint64_t* sumSq = stored ? store.sumSq + first : batchSumSq;
        for (int32_t i = 0; i < count; ++i) {
            // Samples 3 and 5 about centre 4: 34 - 4 * (2 * 8 - 8) = 2, which is 1 + 1.
            const int64_t rowSq = static_cast<int64_t>(sumSq[i]) -
                                  centre * (2 * static_cast<int64_t>(sum[i]) - widthTimesCentre);
            total = total + static_cast<double>(rowSq) / static_cast<double>(width);
        }
    }
    return std::sqrt(total / static_cast<double>(rows));
}

}  // namespace y16index
