/*
 * Computes the five figures straight from the samples, without the row kernels or any shared
 * state. Evaluate runs them in turn; IntMean supplies the levels that HalfDiff compares and the
 * centre that Deviation takes, for the whole frame and for region b. NonUniformity finds its own
 * mean, from the samples between the cut levels.
 */
#include "stats/plain.h"

#include <cmath>
#include <limits>

#include "stats/cut_levels.h"

namespace y16index::plain {

int64_t RowSum(const uint16_t* row, int32_t width) {
    int64_t sum = 0;
    for (int32_t x = 0; x < width; ++x) sum += row[x];
    return sum;
}

double IntMean(const uint16_t* block, int32_t width, int32_t rows, ptrdiff_t stride) {
    int64_t total = 0;
    // Truncating per row matters: row sums 7 and 9 at width 2 give 3 + 4 = 7, then 7 / 2 = 3,
    // though the overall mean is 4.
    for (int32_t r = 0; r < rows; ++r) total += RowSum(block + r * stride, width) / width;
    return static_cast<double>(total / rows);
}

double Deviation(const uint16_t* block, int32_t width, int32_t rows, ptrdiff_t stride,
                 double centre) {
    double total = 0.0;
    for (int32_t r = 0; r < rows; ++r) {
        const uint16_t* row = block + r * stride;
        double rowSq = 0.0;
        for (int32_t x = 0; x < width; ++x) {
            const double d = static_cast<double>(row[x]) - centre;
            rowSq = rowSq + d * d;
        }
        total = total + rowSq / static_cast<double>(width);
    }
    return std::sqrt(total / static_cast<double>(rows));
}

int32_t HalfDiff(const uint16_t* frame, int32_t width, int32_t height) {
    // A height of 1 would make this 0, and IntMean would divide by zero.
    const int32_t half = height / 2;
    const uint16_t* lower = frame + static_cast<ptrdiff_t>(height - half) * width;
    const double upperMean = IntMean(frame, width, half, width);
    const double lowerMean = IntMean(lower, width, half, width);
    return static_cast<int32_t>(std::fabs(lowerMean - upperMean));
}

double NonUniformity(const uint16_t* frame, int32_t width, int32_t height) {
    const int64_t count = static_cast<int64_t>(width) * height;
    const CutLevels cut = FindCutLevels(frame, count);

    int64_t sum = 0, n = 0;
    for (int64_t i = 0; i < count; ++i) {
        const int32_t v = frame[i];
        if (cut.low < v && v < cut.high) {
            sum += v;
            ++n;
        }
    }
    // Must come before the integer division by n.
    if (n == 0) return std::numeric_limits<double>::quiet_NaN();
    const double trimmedMean = static_cast<double>(sum / n);

    double sq = 0.0;
    for (int64_t i = 0; i < count; ++i) {
        const int32_t v = frame[i];
        if (cut.low < v && v < cut.high) {
            const double d = static_cast<double>(v) - trimmedMean;
            // Past 2^53 these adds round, so frame order fixes the last bits, which
            // OrderedSquareSum reproduces.
            sq = sq + d * d;
        }
    }
    return std::sqrt(sq / static_cast<double>(n)) / trimmedMean;
}

double ContrastToNoise(const uint16_t* frame, int32_t width, int32_t height, Rect a, Rect b) {
    // Checked first because BlockOf forms its pointer unchecked; passing also ensures the extents
    // of at least 1 that IntMean divides by.
    if (!IsInsideFrame(a, width, height) || !IsInsideFrame(b, width, height))
        return std::numeric_limits<double>::quiet_NaN();
    const Block blockA = BlockOf(frame, width, a), blockB = BlockOf(frame, width, b);
    const double meanB = IntMean(blockB.first, blockB.cols, blockB.rows, width);
    const double meanA = IntMean(blockA.first, blockA.cols, blockA.rows, width);
    const double noiseB = Deviation(blockB.first, blockB.cols, blockB.rows, width, meanB);
    // A flat b has zero deviation, so the quotient is infinite, or NaN where the means agree.
    return (meanA - meanB) / noiseB;
}

IndexofY16 Evaluate(const uint16_t* frame, Rect a, Rect b, int32_t width, int32_t height) {
    IndexofY16 result{};
    result.halfDiff = HalfDiff(frame, width, height);
    result.mean = IntMean(frame, width, height, width);
    // Needs result.mean already set, as its centre.
    result.stdDev = Deviation(frame, width, height, width, result.mean);
    result.nonUniformity = NonUniformity(frame, width, height);
    result.contrastToNoise = ContrastToNoise(frame, width, height, a, b);
    return result;
}

}  // namespace y16index::plain
