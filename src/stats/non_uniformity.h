// Relative spread of a frame after its darkest and brightest samples are cut.
#pragma once
#include <cstdint>

#include "stats/frame_pass.h"
#include "stats/kernels/kernels.h"

namespace y16index {

// The two cut levels at one per mille of `count` samples from each end.
struct CutLevels {
    int32_t low;   // the k-th smallest value (0 when k is 0)
    int32_t high;  // the k-th largest value (65535 when k is 0)
};

// k = count / 1000. Cut levels of the `count` samples at `frame`.
CutLevels FindCutLevels(const uint16_t* frame, int64_t count);

// Deviation of the samples strictly between the cut levels about their
// truncated integer mean, divided by that mean. NaN when no sample lies
// strictly between the cuts.
double NonUniformity(const uint16_t* frame, int32_t width, int32_t height);

// Probe levels for the frame pass, from a subsample spread over the frame:
// most likely each cut level lies between its probe level and the end of the
// range, and only a few samples in a thousand lie beyond the probes. The
// kernels give the same levels, whichever set.
ProbeLevels ChooseProbeLevels(const uint16_t* frame, int64_t count, const Kernels& kernels);

// NonUniformity from the frame pass made with `probe`, exact whatever the
// probe levels. The cut levels and the cut samples' sums come from the tail
// tallies (the samples at a probe level are counted in one more pass when a
// cut may lie there; a cut among the far samples comes from those kept by
// value, which it reorders). When a cut level lies among more far samples
// than a tally keeps, or inside its probe level, and `retry` is given, returns false with probe
// levels in *retry that a new frame pass would most likely find it with.
// Otherwise, should a probe have missed its cut level, the levels are found
// by FindCutLevels and the accepted samples summed in another pass.
// Frame passes with corrected probes a call makes at most, before it finds
// the cut levels from scratch.
constexpr int kMaxProbeRetries = 3;

bool NonUniformityOfFrame(FrameSums& sums, ProbeLevels probe, const uint16_t* frame,
                          int32_t width, int32_t height, const Kernels& kernels, double* figure,
                          ProbeLevels* retry);

}  // namespace y16index
