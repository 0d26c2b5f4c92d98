// The cut levels of the non-uniformity figure and the sums of the samples
// between them, from the tail tallies of the frame pass.
#pragma once
#include <cstdint>

#include "stats/frame_pass.h"
#include "stats/int_mean.h"
#include "stats/kernels/kernels.h"

namespace y16index {

// One sample in kCutDivisor is cut from each end of the frame (truncating).
constexpr int64_t kCutDivisor = 1000;
inline int64_t CutCount(int64_t count) { return count / kCutDivisor; }

// The two cut levels at CutCount(count) samples from each end.
struct CutLevels {
    int32_t low;   // the k-th smallest value (0 when k is 0)
    int32_t high;  // the k-th largest value (65535 when k is 0)
};

// Cut levels of the `count` samples at `frame`, found from scratch: exact
// for frames of any size.
CutLevels FindCutLevels(const uint16_t* frame, int64_t count);

// Count, sum and sum of squares of a set of samples.
struct SampleSums {
    uint64_t count, sum, sumSq;
};

// The cut levels of a frame and its accepted samples: those strictly
// between them (none when the cut levels meet or cross).
struct TrimmedFrame {
    CutLevels cut;
    SampleSums accepted;
};

// What one frame pass's tallies tell of the cut levels: the trimmed frame,
// or (only when `mayRetry`) the probe levels a new pass would most likely
// find them with.
struct CutPlan {
    bool found;
    TrimmedFrame trimmed;  // when found
    ProbeLevels retry;     // when not
};

// The plan from the pass `sums` made with `probe`. The samples at the probe
// levels are counted in one more pass when a cut may lie there; a cut among
// the far samples comes from those a tally keeps by value. When a cut level
// lies among more far samples than a tally keeps, or beyond its probe level,
// and `mayRetry`, the plan is a retry; without it, should a probe have missed
// its cut level, the levels are found by FindCutLevels and the accepted
// samples summed in another pass.
CutPlan PlanCutLevels(const FrameSums& sums, ProbeLevels probe, const uint16_t* frame,
                      int32_t width, int32_t height, const Kernels& kernels, bool mayRetry);

// Frame passes with corrected probes a call makes at most, before it finds
// the cut levels from scratch.
constexpr int kMaxProbeRetries = 3;

// The trimmed frame from the pass `sums` made with `probe`, making the
// passes its plans ask for (each writes the same row sums to `store`, and
// new tallies to `sums`).
TrimmedFrame TrimFrame(const uint16_t* frame, int32_t width, int32_t height, ProbeLevels probe,
                       const Kernels& kernels, RowStore* store, FrameSums* sums);

}  // namespace y16index
