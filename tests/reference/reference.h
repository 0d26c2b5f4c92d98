// The figures written out step by step, as slowly and literally as they are
// defined: 32-bit accumulators, copied halves and regions, a full histogram,
// a running trimmed mean. It is the oracle the library is compared against,
// for arguments inside the documented limits only.
#pragma once
#include <cstdint>

#include "GetIndexofY16.h"

namespace reference {

// One row's sum, as IntMean forms it, and its sum of squares, exact.
int32_t RowSum(const uint16_t* row, int32_t width);
int64_t RowSumOfSquares(const uint16_t* row, int32_t width);

double IntMean(const uint16_t* block, int32_t width, int32_t rows);
double Deviation(const uint16_t* block, int32_t width, int32_t rows, double centre);
int32_t HalfDiff(const uint16_t* frame, int32_t width, int32_t height);
double NonUniformity(const uint16_t* frame, int32_t width, int32_t height);
double ContrastToNoise(const uint16_t* frame, int32_t width, int32_t aLeft, int32_t aTop,
                       int32_t aRight, int32_t aBottom, int32_t bLeft, int32_t bTop, int32_t bRight,
                       int32_t bBottom);

IndexofY16 Evaluate(const uint16_t* y16, int32_t aLeft, int32_t aTop, int32_t aRight,
                    int32_t aBottom, int32_t bLeft, int32_t bTop, int32_t bRight, int32_t bBottom,
                    int32_t width, int32_t height);

}  // namespace reference
