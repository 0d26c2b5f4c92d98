// Contrast of a signal rectangle against a reference rectangle, in noise units.
#pragma once
#include <cstdint>

#include "stats/int_mean.h"
#include "stats/kernels/kernels.h"

namespace y16index {

// Frame coordinates; left and top inclusive, right and bottom exclusive.
struct Rect {
    int32_t left, top, right, bottom;
};

// (right - left) * (bottom - top) < 0: exactly one extent is negative.
bool HasNegativeCount(Rect r);

// 0 <= left < right <= width and 0 <= top < bottom <= height.
bool IsInsideFrame(Rect r, int32_t width, int32_t height);

// (IntMean(a) - IntMean(b)) / Deviation(b about IntMean(b)). The regions are
// read in place. NaN when either rectangle is not inside the frame.
double ContrastToNoise(const uint16_t* frame, int32_t width, int32_t height, Rect a, Rect b);

// The same figure for frames of rows of at most 32768 samples, through the
// row kernels; `store` is scratch for region B's row sums.
double ContrastToNoiseOfRows(const uint16_t* frame, int32_t width, int32_t height, Rect a, Rect b,
                             const Kernels& kernels, RowStore* store);

}  // namespace y16index
