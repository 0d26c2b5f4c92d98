#include "stats/frame_pass.h"

#include <cstddef>

namespace y16index {

void RunFramePass(const uint16_t* frame, int32_t width, int32_t height, TailProbe probe,
                  const Kernels& kernels, RowStore* store, FrameSums* out) {
    out->meanTotal = out->upperTotal = out->lowerTotal = 0;
    out->sum = out->sumSq = 0;
    ClearTally(&out->low);
    ClearTally(&out->high);
    const int32_t half = height / 2;
    RowSums batch[kRowBatch];
    for (int32_t first = 0; first < height; first += kRowBatch) {
        const int32_t count = height - first < kRowBatch ? height - first : kRowBatch;
        kernels.frameRows(frame + static_cast<ptrdiff_t>(first) * width, width, count, probe,
                          &out->low, &out->high, batch);
        for (int32_t i = 0; i < count; ++i) {
            const int32_t r = first + i;
            const RowSums sums = batch[i];
            if (r < kStoredRows) {
                store->sum[r] = static_cast<uint32_t>(sums.sum);
                store->sumSq[r] = sums.sumSq;
            }
            // Row sums stay below 2^31: a 32-bit division is exact and quicker.
            const int64_t rowMean = static_cast<uint32_t>(sums.sum) / static_cast<uint32_t>(width);
            out->meanTotal += rowMean;
            if (r < half) out->upperTotal += rowMean;
            if (r >= height - half) out->lowerTotal += rowMean;
            out->sum += sums.sum;
            out->sumSq += sums.sumSq;
        }
    }
}

}  // namespace y16index
