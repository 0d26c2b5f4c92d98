// The probe levels a frame pass tallies the tails against.
#pragma once
#include <cstdint>

#include "stats/kernels/kernels.h"

namespace y16index {

// Probe levels for the frame pass, from a subsample spread over the frame:
// most likely each cut level lies between its probe level and the end of the
// range, and only a few samples in a thousand lie beyond the probes. The
// kernels give the same levels, whichever set.
ProbeLevels ChooseProbeLevels(const uint16_t* frame, int64_t count, const Kernels& kernels);

}  // namespace y16index
