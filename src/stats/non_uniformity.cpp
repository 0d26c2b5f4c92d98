#include "stats/non_uniformity.h"

#include <cmath>
#include <cstddef>
#include <limits>

namespace y16index {
namespace {

// The value whose cumulative count, scanning `counts` from `first` in steps of
// `step`, first reaches `rank`; `*before` gets the count of the bins passed.
int32_t ScanToRank(const uint64_t* counts, int32_t first, int32_t step, uint64_t rank,
                   uint64_t* before) {
    uint64_t running = 0;
    for (int32_t bin = first; bin >= 0 && bin < 256; bin += step) {
        if (running + counts[bin] >= rank) {
            *before = running;
            return bin;
        }
        running += counts[bin];
    }
    *before = running;
    return -1;
}

}  // namespace

// A radix select in two passes with 256-bin 64-bit counters: the high byte
// first, then the low byte inside the one high-byte bin that holds each cut.
// Exact for frames of any size, and it keeps the stack small.
CutLevels FindCutLevels(const uint16_t* frame, int64_t count) {
    const uint64_t k = static_cast<uint64_t>(count / 1000);
    if (k == 0) return {0, 65535};

    uint64_t coarse[256] = {};
    for (int64_t i = 0; i < count; ++i) ++coarse[frame[i] >> 8];

    uint64_t belowLow = 0, aboveHigh = 0;
    const int32_t lowBin = ScanToRank(coarse, 0, +1, k, &belowLow);
    const int32_t highBin = ScanToRank(coarse, 255, -1, k, &aboveHigh);

    uint64_t fineLow[256] = {}, fineHigh[256] = {};
    for (int64_t i = 0; i < count; ++i) {
        const uint16_t v = frame[i];
        if ((v >> 8) == lowBin) ++fineLow[v & 0xFF];
        if ((v >> 8) == highBin) ++fineHigh[v & 0xFF];
    }
    uint64_t unused = 0;
    const int32_t lowByte = ScanToRank(fineLow, 0, +1, k - belowLow, &unused);
    const int32_t highByte = ScanToRank(fineHigh, 255, -1, k - aboveHigh, &unused);
    return {lowByte < 0 ? 0 : lowBin * 256 + lowByte,
            highByte < 0 ? 0 : highBin * 256 + highByte};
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
    if (n == 0) return std::numeric_limits<double>::quiet_NaN();
    const double trimmedMean = static_cast<double>(sum / n);

    double sq = 0.0;
    for (int64_t i = 0; i < count; ++i) {
        const int32_t v = frame[i];
        if (cut.low < v && v < cut.high) {
            const double d = static_cast<double>(v) - trimmedMean;
            sq = sq + d * d;
        }
    }
    return std::sqrt(sq / static_cast<double>(n)) / trimmedMean;
}

}  // namespace y16index
