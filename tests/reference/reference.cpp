/*
 * Works out the figures of a 16-bit frame with plain loops over its samples. Evaluate runs them
 * one after another on the same read-only frame; halves, whole frame and copied rectangles all get
 * their mean from IntMean, and Deviation takes such a mean as its centre. Integer divisions
 * truncate and double sums run in a set order, so merging or reordering steps can change the
 * result bits.
 */
#include "reference.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace reference {

// The 32-bit sum limits the width: 32768 samples of 65535 add up to 2147450880, which fits, while
// one more such sample would overflow.
int32_t RowSum(const uint16_t* row, int32_t width) {
    int32_t rowSum = 0;
    for (int32_t x = 0; x < width; ++x) rowSum += row[x];
    return rowSum;
}

int64_t RowSumOfSquares(const uint16_t* row, int32_t width) {
    int64_t rowSq = 0;
    for (int32_t x = 0; x < width; ++x) rowSq += static_cast<int64_t>(row[x]) * row[x];
    return rowSq;
}

// Truncates twice, per row and over the row means, so the result can lie below the true mean. With
// sample 10 * y + x in a 4 x 4 frame the row means are 1, 11, 21 and 31, and 64 / 4 gives 16, not
// 16.5. Both extents must be at least 1.
double IntMean(const uint16_t* block, int32_t width, int32_t rows) {
    int32_t total = 0;
    for (int32_t r = 0; r < rows; ++r) {
        const int32_t rowSum = RowSum(block + r * width, width);
        const int32_t rowMean = rowSum / width;
        total = total + rowMean;
    }
    return static_cast<double>(total / rows);
}

double Deviation(const uint16_t* block, int32_t width, int32_t rows, double centre) {
    double total = 0.0;
    for (int32_t r = 0; r < rows; ++r) {
        double rowSq = 0.0;
        for (int32_t x = 0; x < width; ++x) {
            const double d = static_cast<double>(block[r * width + x]) - centre;
            rowSq = rowSq + d * d;
        }
        total = total + rowSq / static_cast<double>(width);
    }
    return std::sqrt(total / static_cast<double>(rows));
}

int32_t HalfDiff(const uint16_t* frame, int32_t width, int32_t height) {
    const int32_t half = height / 2;
    // Two blocks of width * height bytes each, as the definition has them.
    auto* upper = static_cast<uint16_t*>(std::malloc(static_cast<size_t>(width) * height));
    auto* lower = static_cast<uint16_t*>(std::malloc(static_cast<size_t>(width) * height));
    for (int32_t r = 0; r < half; ++r) {
        std::memcpy(upper + r * width, frame + r * width, sizeof(uint16_t) * width);
        // Counting from the bottom leaves the middle row of an odd height out of both halves: with
        // height 5, half is 2 and lower takes rows 3 and 4.
        std::memcpy(lower + r * width, frame + (height - half + r) * width,
                    sizeof(uint16_t) * width);
    }
    const double upperMean = IntMean(upper, width, half);
    const double lowerMean = IntMean(lower, width, half);
    const int32_t halfDiff = static_cast<int32_t>(std::fabs(lowerMean - upperMean));
    std::free(upper);
    std::free(lower);
    return halfDiff;
}

double NonUniformity(const uint16_t* frame, int32_t width, int32_t height) {
    const int32_t count = width * height;
    // Below 1000 samples this is 0, so both scans stop at once with low 0 and high 65535, and just
    // those two values are cut.
    const int32_t threshold = count / 1000;
    std::vector<int32_t> histogram(65536, 0);
    for (int32_t i = 0; i < count; ++i) histogram[frame[i]]++;

    int32_t low = 0, high = 0;
    int32_t running = 0;
    for (int32_t level = 0; level <= 65535; ++level) {
        running += histogram[level];
        if (running >= threshold) {
            low = level;
            break;
        }
    }
    running = 0;
    for (int32_t level = 65535; level >= 0; --level) {
        running += histogram[level];
        if (running >= threshold) {
            high = level;
            break;
        }
    }

    int64_t sum = 0;
    int32_t n = 0;
    double trimmedMean = 0.0;
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            const int32_t v = frame[y * width + x];
            // Strict on both sides, so samples at the cut levels are dropped too. A flat frame of
            // 1000 samples or more keeps none: n stays 0 and 0 / 0 makes the result NaN.
            if (low < v && v < high) {
                sum += v;
                n += 1;
                trimmedMean = static_cast<double>(sum / n);
            }
        }
    }
    double sq = 0.0;
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            const int32_t v = frame[y * width + x];
            if (low < v && v < high) {
                const double d = static_cast<double>(v) - trimmedMean;
                sq = sq + d * d;
            }
        }
    }
    const double trimmedDeviation = std::sqrt(sq / static_cast<double>(n));
    return trimmedDeviation / trimmedMean;
}

namespace {

// Packs the rows cols apart, so IntMean and Deviation can read the block as a frame of its own.
// The caller releases it with delete[].
uint16_t* CopyRegion(const uint16_t* frame, int32_t width, int32_t left, int32_t top, int32_t cols,
                     int32_t rows) {
    auto* block = new uint16_t[static_cast<size_t>(cols * rows)];
    for (int32_t y = 0; y < rows; ++y)
        for (int32_t x = 0; x < cols; ++x)
            block[y * cols + x] = frame[(top + y) * width + (left + x)];
    return block;
}

}  // namespace

double ContrastToNoise(const uint16_t* frame, int32_t width, int32_t aLeft, int32_t aTop,
                       int32_t aRight, int32_t aBottom, int32_t bLeft, int32_t bTop, int32_t bRight,
                       int32_t bBottom) {
    const int32_t colsA = aRight - aLeft, rowsA = aBottom - aTop;
    const int32_t colsB = bRight - bLeft, rowsB = bBottom - bTop;
    uint16_t* blockA = CopyRegion(frame, width, aLeft, aTop, colsA, rowsA);
    uint16_t* blockB = CopyRegion(frame, width, bLeft, bTop, colsB, rowsB);
    const double meanB = IntMean(blockB, colsB, rowsB);
    const double meanA = IntMean(blockA, colsA, rowsA);
    const double noiseB = Deviation(blockB, colsB, rowsB, meanB);
    // A flat B has noise 0, so the quotient is infinite, or NaN when the means agree.
    const double contrastToNoise = (meanA - meanB) / noiseB;
    delete[] blockA;
    delete[] blockB;
    return contrastToNoise;
}

IndexofY16 Evaluate(const uint16_t* y16, int32_t aLeft, int32_t aTop, int32_t aRight,
                    int32_t aBottom, int32_t bLeft, int32_t bTop, int32_t bRight, int32_t bBottom,
                    int32_t width, int32_t height) {
    IndexofY16 result;
    std::memset(&result, 0, sizeof result);
    result.halfDiff = HalfDiff(y16, width, height);
    result.mean = IntMean(y16, width, height);
    result.stdDev = Deviation(y16, width, height, result.mean);
    result.nonUniformity = NonUniformity(y16, width, height);
    result.contrastToNoise =
        ContrastToNoise(y16, width, aLeft, aTop, aRight, aBottom, bLeft, bTop, bRight, bBottom);
    return result;
}

}  // namespace reference
