/*
 * Turns a trimmed frame's exact sums into its root mean square deviation about the truncated mean,
 * as a fraction of that mean.
 */
#include "stats/non_uniformity.h"

#include <cmath>
#include <limits>

#include "stats/ordered_sum.h"

namespace y16index {

double NonUniformityByKernels(const TrimmedFrame& trimmed, const uint16_t* frame, int32_t width,
                              int32_t height, const Kernels& kernels) {
    const SampleSums& accepted = trimmed.accepted;
    if (accepted.count == 0) return std::numeric_limits<double>::quiet_NaN();
    const uint64_t n = accepted.count;
    const uint64_t mean = accepted.sum / n;
    const uint64_t sq = SquaresAbout(n, accepted.sum, accepted.sumSq, mean);
    // Deviations from an integer mean square to integers, so up to 2^53 no partial double sum
    // rounds and order cannot matter: samples 2, 3, 5 give mean 3, sq 5.
    const double sqSum = sq <= (uint64_t{1} << 53)
                             ? static_cast<double>(sq)
                             : OrderedSquareSum(frame, width, height, trimmed.cut,
                                                static_cast<int64_t>(mean), sq, kernels);
    const double trimmedMean = static_cast<double>(mean);
    return std::sqrt(sqSum / static_cast<double>(n)) / trimmedMean;
}

}  // namespace y16index
