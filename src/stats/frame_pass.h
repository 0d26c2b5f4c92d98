// The one pass over the whole frame that the frame-wide figures share.
#pragma once
#include <cstdint>

#include "stats/int_mean.h"
#include "stats/kernels/kernels.h"

namespace y16index {

struct FrameSums {
    int64_t meanTotal;   // sum of all row means
    int64_t upperTotal;  // sum of the row means of the first height/2 rows
    int64_t lowerTotal;  // ... and of the last height/2 rows
    uint64_t sum;        // sum of all samples
    uint64_t sumSq;      // sum of their squares
    TailTally low;       // the samples below probe.low
    TailTally high;      // the samples above probe.high
};

// Reads every row once: row sums and squares (the first kStoredRows into
// `store`), the totals above and the tails against `probe`. For frames of
// rows of at most kMaxRowSamples samples and at most 2^31 - 1 samples.
void RunFramePass(const uint16_t* frame, int32_t width, int32_t height, ProbeLevels probe,
                  const Kernels& kernels, RowStore* store, FrameSums* out);

}  // namespace y16index
