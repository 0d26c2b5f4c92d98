#include "stats/half_diff.h"

#include <cmath>
#include <cstddef>

#include "stats/int_mean.h"

namespace y16index {

int32_t HalfDiffOfTotals(int64_t upperTotal, int64_t lowerTotal, int32_t half) {
    const double upperMean = static_cast<double>(upperTotal / half);
    const double lowerMean = static_cast<double>(lowerTotal / half);
    return static_cast<int32_t>(std::fabs(lowerMean - upperMean));
}

int32_t HalfDiff(const uint16_t* frame, int32_t width, int32_t height) {
    const int32_t half = height / 2;
    const uint16_t* lower = frame + static_cast<ptrdiff_t>(height - half) * width;
    const double upperMean = IntMean(frame, width, half, width);
    const double lowerMean = IntMean(lower, width, half, width);
    return static_cast<int32_t>(std::fabs(lowerMean - upperMean));
}

}  // namespace y16index
