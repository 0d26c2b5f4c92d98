#include "stats/contrast_to_noise.h"

#include <cstddef>
#include <limits>

#include "stats/deviation.h"
#include "stats/int_mean.h"

namespace y16index {

bool HasNegativeCount(Rect r) {
    const int64_t cols = static_cast<int64_t>(r.right) - r.left;
    const int64_t rows = static_cast<int64_t>(r.bottom) - r.top;
    return (cols < 0 && rows > 0) || (cols > 0 && rows < 0);
}

bool IsInsideFrame(Rect r, int32_t width, int32_t height) {
    return 0 <= r.left && r.left < r.right && r.right <= width &&
           0 <= r.top && r.top < r.bottom && r.bottom <= height;
}

namespace {

// A rectangle inside the frame as a strided block: its first sample, its
// extents, and the frame's width as the row stride.
struct Block {
    const uint16_t* first;
    int32_t cols, rows;
};

Block BlockOf(const uint16_t* frame, int32_t width, Rect r) {
    return {frame + static_cast<ptrdiff_t>(r.top) * width + r.left, r.right - r.left,
            r.bottom - r.top};
}

}  // namespace

double ContrastToNoise(const uint16_t* frame, int32_t width, int32_t height, Rect a, Rect b) {
    if (!IsInsideFrame(a, width, height) || !IsInsideFrame(b, width, height))
        return std::numeric_limits<double>::quiet_NaN();
    const Block blockA = BlockOf(frame, width, a), blockB = BlockOf(frame, width, b);
    const double meanB = IntMean(blockB.first, blockB.cols, blockB.rows, width);
    const double meanA = IntMean(blockA.first, blockA.cols, blockA.rows, width);
    const double noiseB = Deviation(blockB.first, blockB.cols, blockB.rows, width, meanB);
    return (meanA - meanB) / noiseB;
}

double ContrastToNoiseOfRows(const uint16_t* frame, int32_t width, int32_t height, Rect a, Rect b,
                             const Kernels& kernels, RowStore* store) {
    if (!IsInsideFrame(a, width, height) || !IsInsideFrame(b, width, height))
        return std::numeric_limits<double>::quiet_NaN();
    const Block blockA = BlockOf(frame, width, a), blockB = BlockOf(frame, width, b);
    const int64_t meanB =
        IntMeanOfBlock(blockB.first, blockB.cols, blockB.rows, width, kernels, store);
    const int64_t meanA =
        IntMeanOfBlock(blockA.first, blockA.cols, blockA.rows, width, kernels, nullptr);
    const double noiseB =
        DeviationOfRows(*store, blockB.first, blockB.cols, blockB.rows, width, meanB, kernels);
    return (static_cast<double>(meanA) - static_cast<double>(meanB)) / noiseB;
}

}  // namespace y16index
