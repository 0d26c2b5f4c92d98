#include "stats/frame_pass.h"

#include <cstddef>
#include <cstring>

namespace y16index {

void RunFramePass(const uint16_t* frame, int32_t width, int32_t height, TailProbe probe,
                  const Kernels& kernels, RowStore* store, FrameSums* out) {
    std::memset(out, 0, sizeof *out);
    const int32_t half = height / 2;
    for (int32_t r = 0; r < height; ++r) {
        const RowSums sums = kernels.frameRow(frame + static_cast<ptrdiff_t>(r) * width, width,
                                              probe, &out->low, &out->high);
        if (r < kStoredRows) {
            store->sum[r] = static_cast<uint32_t>(sums.sum);
            store->sumSq[r] = sums.sumSq;
        }
        const int64_t rowMean = static_cast<int64_t>(sums.sum) / width;
        out->meanTotal += rowMean;
        if (r < half) out->upperTotal += rowMean;
        if (r >= height - half) out->lowerTotal += rowMean;
        out->sum += sums.sum;
        out->sumSq += sums.sumSq;
    }
}

}  // namespace y16index
