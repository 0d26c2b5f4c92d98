// Relative spread of a frame after its darkest and brightest samples are cut.
#pragma once
#include <cstdint>

#include "stats/cut_levels.h"
#include "stats/kernels/kernels.h"

namespace y16index {

// Deviation of the samples strictly between the cut levels about their
// truncated integer mean, divided by that mean. NaN when no sample lies
// strictly between the cuts.
double NonUniformity(const uint16_t* frame, int32_t width, int32_t height);

// The same figure from a trimmed frame's exact sums (TrimFrame); the frame is
// read again only when the sum of squares passes 2^53.
double NonUniformityByKernels(const TrimmedFrame& trimmed, const uint16_t* frame, int32_t width,
                              int32_t height, const Kernels& kernels);

}  // namespace y16index
