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

double ContrastToNoise(const uint16_t* frame, int32_t width, int32_t height, Rect a, Rect b) {
    if (!IsInsideFrame(a, width, height) || !IsInsideFrame(b, width, height))
        return std::numeric_limits<double>::quiet_NaN();
    const uint16_t* firstA = frame + static_cast<ptrdiff_t>(a.top) * width + a.left;
    const uint16_t* firstB = frame + static_cast<ptrdiff_t>(b.top) * width + b.left;
    const int32_t colsA = a.right - a.left, rowsA = a.bottom - a.top;
    const int32_t colsB = b.right - b.left, rowsB = b.bottom - b.top;

    const double meanB = IntMean(firstB, colsB, rowsB, width);
    const double meanA = IntMean(firstA, colsA, rowsA, width);
    const double noiseB = Deviation(firstB, colsB, rowsB, width, meanB);
    return (meanA - meanB) / noiseB;
}

double ContrastToNoiseOfRows(const uint16_t* frame, int32_t width, int32_t height, Rect a, Rect b,
                             const Kernels& kernels, RowStore* store) {
    if (!IsInsideFrame(a, width, height) || !IsInsideFrame(b, width, height))
        return std::numeric_limits<double>::quiet_NaN();
    const uint16_t* firstA = frame + static_cast<ptrdiff_t>(a.top) * width + a.left;
    const uint16_t* firstB = frame + static_cast<ptrdiff_t>(b.top) * width + b.left;
    const int32_t colsA = a.right - a.left, rowsA = a.bottom - a.top;
    const int32_t colsB = b.right - b.left, rowsB = b.bottom - b.top;

    const int64_t meanB = IntMeanOfBlock(firstB, colsB, rowsB, width, kernels, store);
    const int64_t meanA = IntMeanOfBlock(firstA, colsA, rowsA, width, kernels, nullptr);
    const double noiseB = DeviationOfRows(*store, firstB, colsB, rowsB, width, meanB, kernels);
    return (static_cast<double>(meanA) - static_cast<double>(meanB)) / noiseB;
}

}  // namespace y16index
