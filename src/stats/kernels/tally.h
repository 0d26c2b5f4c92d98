// The tail tallies: the samples of the frame beyond the probe levels, counted
// one by one by the frame kernels, from which the cut levels are read.
#pragma once
#include <cstdint>

namespace y16index {

// Probe levels for both tails, low <= high: samples below `low` and above
// `high` are the candidates for the cut levels.
struct ProbeLevels {
    uint16_t low;
    uint16_t high;
};

// The samples of one tail of the frame strictly beyond a probe level, tallied
// one by one. `fine` counts the values within kFineBins levels of the probe
// by their distance from it (bin 0 is one level beyond); farther ones are
// counted in `coarse` by their distance in steps of kCoarseStep levels.
// The fine bins are cleared with the tally: most samples beyond the probe
// fall there, and a check on each would cost more. The coarse bins are
// cleared in chunks of kChunkBins when a sample first falls in one (a dead
// pixel or two far off), so a call does not pay for clearing 4 KiB it never
// uses. Bit c of coarseChunks tells that chunk c holds counts; the bins of
// the other chunks are not read (BinCount). fineChunks has every bit set.
constexpr int32_t kFineBins = 1024;
constexpr int32_t kCoarseStep = 64;
constexpr int32_t kCoarseBins = 65536 / kCoarseStep;
constexpr int32_t kChunkBins = 16;
// Far samples are few (dead and saturated pixels): the first kFarRoom of them
// are also kept by value, so that a cut level among them is found exactly
// without another pass over the frame.
constexpr int32_t kFarRoom = 1024;
static_assert(kFineBins == 64 * kChunkBins && kCoarseBins == 64 * kChunkBins,
              "one 64-bit mask of chunks for each kind of bin");
struct TailTally {
    uint64_t beyond;        // samples strictly beyond the probe
    uint64_t sum;           // their sum
    uint64_t sumSq;         // their sum of squares
    uint64_t far;           // of them, those more than kFineBins levels beyond
    uint64_t atEnd;         // of those, the ones at 0 or 65535 (dead or saturated)
    uint64_t fineChunks;    // all chunks of `fine`: it is cleared whole
    uint64_t coarseChunks;  // and of `coarse`
    uint32_t fine[kFineBins];
    uint32_t coarse[kCoarseBins];
    uint16_t farValues[kFarRoom];  // the first min(far, kFarRoom) far samples
};

// An empty tally: its fine bins cleared, its coarse ones not touched.
void ClearTally(TailTally* tally);

// The count of bin `bin` of `bins`, whose cleared chunks are `chunks`.
inline uint32_t BinCount(const uint32_t* bins, uint64_t chunks, int32_t bin) {
    return (chunks >> (bin / kChunkBins) & 1) != 0 ? bins[bin] : 0;
}

// Count, sum and sum of squares of some samples that went to the tallies:
// those of a row, which a kernel that leaves them out of its own sums adds
// back, and those of each tail so far.
struct TalliedSums {
    uint64_t count, sum, sumSq;
};

// The tails' TalliedSums while a kernel works through its rows. The kernel
// holds them as its own locals and stores them to the tallies once at the
// end: adding to the tally itself for each sample made the next sample of
// that tail wait for the store.
struct TailSums {
    TalliedSums low, high;
};

}  // namespace y16index
