// Relative spread of a frame after its darkest and brightest samples are cut,
// from the frame pass (plain::NonUniformity is the figure as defined).
#pragma once
#include <cstdint>

#include "stats/cut_levels.h"
#include "stats/kernels/kernels.h"

namespace y16index {

// plain::NonUniformity from a trimmed frame's exact sums (TrimFrame); the frame is
// read again only when the sum of squares passes 2^53.
double NonUniformityByKernels(const TrimmedFrame& trimmed, const uint16_t* frame, int32_t width,
                              int32_t height, const Kernels& kernels);

}  // namespace y16index
