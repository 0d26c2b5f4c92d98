// The plain forms of the five figures: each written as it is defined, with
// 64-bit accumulators that hold frames of any size. They serve frames past
// the kernels' limits (rows of more than kMaxRowSamples samples, or 2^31
// samples and more); within the limits they give the same bits as the forms
// built on the row kernels, which the differential tests check.
#pragma once
#include <cstddef>
#include <cstdint>

#include "GetIndexofY16.h"
#include "stats/rect.h"

namespace y16index::plain {

// Sum of one row of `width` samples, exact.
int64_t RowSum(const uint16_t* row, int32_t width);

// The level of `rows` rows of `width` samples, the first at `block`, each next
// row `stride` samples further on (stride == width for a contiguous block).
// Each row sum is divided by `width` truncating, the row means are added and
// the total is divided by `rows` truncating; the result is integral.
// Accumulators are 64-bit, so rows of any width and blocks of any height give
// the same figure as 32-bit ones would where those do not wrap.
// Callers pass width >= 1 and rows >= 1.
double IntMean(const uint16_t* block, int32_t width, int32_t rows, ptrdiff_t stride);

// sqrt( sum over rows of (sum over the row of (v - centre)^2) / width, / rows ),
// every sum in double precision and in frame order: row by row, each row in
// column order, the division by `width` per row. That order is what makes the
// figure the same to the last bit everywhere. Callers pass width, rows >= 1.
double Deviation(const uint16_t* block, int32_t width, int32_t rows, ptrdiff_t stride,
                 double centre);

// |IntMean(last height/2 rows) - IntMean(first height/2 rows)|; for an odd
// height the middle row takes no part. The halves are read in place: each
// half's rows lie back to back, so no copy is needed. Callers pass height >= 2.
int32_t HalfDiff(const uint16_t* frame, int32_t width, int32_t height);

// Deviation of the samples strictly between the cut levels about their
// truncated integer mean, divided by that mean. NaN when no sample lies
// strictly between the cuts.
double NonUniformity(const uint16_t* frame, int32_t width, int32_t height);

// (IntMean(a) - IntMean(b)) / Deviation(b about IntMean(b)). The regions are
// read in place. NaN when either rectangle is not inside the frame.
double ContrastToNoise(const uint16_t* frame, int32_t width, int32_t height, Rect a, Rect b);

// All five, for a frame of width >= 1 and height >= 2.
IndexofY16 Evaluate(const uint16_t* frame, Rect a, Rect b, int32_t width, int32_t height);

}  // namespace y16index::plain
