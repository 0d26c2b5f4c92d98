// The trimmed sum of squares as a double sum in frame order, for when its
// exact value passes 2^53 and the order of the adds decides its last bits.
#pragma once
#include <cstdint>

#include "stats/cut_levels.h"
#include "stats/kernels/kernels.h"

namespace y16index {

// The double sum of (v - mean)^2 over the samples strictly between the cut
// levels, in frame order, given its exact value `total` (> 2^53).
double OrderedSquareSum(const uint16_t* frame, int32_t width, int32_t height, CutLevels cut,
                        int64_t mean, uint64_t total, const Kernels& kernels);

// sum (v - centre)^2 over `count` samples from their sum and sum of squares:
// sumSq - centre (2 sum - count centre), exact in 64-bit modular arithmetic
// as the result lies in [0, 2^64).
inline uint64_t SquaresAbout(uint64_t count, uint64_t sum, uint64_t sumSq, uint64_t centre) {
    return sumSq - centre * (2 * sum - count * centre);
}

}  // namespace y16index
