/*
 * Truncates each half's mean before subtracting: totals 7 and 10 over 2 rows give 3 and 5, hence
 * 2.
 */
#include "stats/half_diff.h"

#include <cmath>

namespace y16index {

int32_t HalfDiffByKernels(int64_t upperTotal, int64_t lowerTotal, int32_t half) {
    const double upperMean = static_cast<double>(upperTotal / half);
    const double lowerMean = static_cast<double>(lowerTotal / half);
    return static_cast<int32_t>(std::fabs(lowerMean - upperMean));
}

}  // namespace y16index
