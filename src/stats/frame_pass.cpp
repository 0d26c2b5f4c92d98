#include "stats/frame_pass.h"

#include <cstddef>

#include "stats/row_divisor.h"

namespace y16index {
namespace {

// Frames of 8 MiB and more outgrow the caches of most processors: the
// kernels prefetch what they read next.
constexpr int64_t kStreamingSamples = int64_t{1} << 22;

}  // namespace

void RunFramePass(const uint16_t* frame, int32_t width, int32_t height, ProbeLevels probe,
                  const Kernels& kernels, RowStore* store, FrameSums* out) {
    out->sum = out->sumSq = 0;
    ClearTally(&out->low);
    ClearTally(&out->high);
    const int32_t half = height / 2;
    const bool readAhead = static_cast<int64_t>(width) * height >= kStreamingSamples;
    const RowDivisor byWidth = MakeRowDivisor(static_cast<uint32_t>(width));
    // The halves' totals are the running total of row means where the upper
    // half ends and where the lower half begins.
    int64_t running = 0, atLowerStart = 0;
    RowSums batch[kRowBatch];
    for (int32_t first = 0; first < height; first += kRowBatch) {
        const int32_t count = height - first < kRowBatch ? height - first : kRowBatch;
        kernels.frameRows(frame + static_cast<ptrdiff_t>(first) * width, width, count, probe,
                          readAhead, &out->low, &out->high, batch);
        for (int32_t i = 0; i < count; ++i) {
            const int32_t r = first + i;
            const RowSums sums = batch[i];
            if (r < kStoredRows) {
                store->sum[r] = static_cast<uint32_t>(sums.sum);
                store->sumSq[r] = sums.sumSq;
            }
            if (r == half) out->upperTotal = running;
            if (r == height - half) atLowerStart = running;
            running += DivideRowSum(static_cast<uint32_t>(sums.sum), byWidth);
            out->sum += sums.sum;
            out->sumSq += sums.sumSq;
        }
    }
    out->meanTotal = running;
    out->lowerTotal = running - atLowerStart;
}

}  // namespace y16index
