// Contrast of a signal rectangle against a reference rectangle, in noise
// units, through the row kernels (plain::ContrastToNoise is the figure as
// defined).
#pragma once
#include <cstdint>

#include "stats/int_mean.h"
#include "stats/kernels/kernels.h"
#include "stats/rect.h"

namespace y16index {

// plain::ContrastToNoise for frames of rows of at most kMaxRowSamples
// samples; `store` is scratch for region B's row sums.
double ContrastToNoiseByKernels(const uint16_t* frame, int32_t width, int32_t height, Rect a,
                                Rect b, const Kernels& kernels, RowStore* store);

}  // namespace y16index
