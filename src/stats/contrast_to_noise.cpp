/*
 * Divides the difference of two integral region means by the spread of region B about its own
 * mean. The mean of B runs first and leaves B's row sums in the store, from which the deviation
 * then works.
 */
#include "stats/contrast_to_noise.h"

#include <limits>

#include "stats/deviation.h"

namespace y16index {

double ContrastToNoiseByKernels(const uint16_t* frame, int32_t width, int32_t height, Rect a,
                                Rect b, const Kernels& kernels, RowStore* store) {
    if (!IsInsideFrame(a, width, height) || !IsInsideFrame(b, width, height))
        return std::numeric_limits<double>::quiet_NaN();
    const Block blockA = BlockOf(frame, width, a), blockB = BlockOf(frame, width, b);
    const int64_t meanB =
        IntMeanByKernels(blockB.first, blockB.cols, blockB.rows, width, kernels, store);
    // No store is passed for A, as its rows would overwrite B's.
    const int64_t meanA =
        IntMeanByKernels(blockA.first, blockA.cols, blockA.rows, width, kernels, nullptr);
    const double noiseB =
        DeviationByKernels(*store, blockB.first, blockB.cols, blockB.rows, width, meanB, kernels);
    // A flat B has no noise: the result is then infinite, or NaN when the means are equal too.
    return (static_cast<double>(meanA) - static_cast<double>(meanB)) / noiseB;
}

}  // namespace y16index
