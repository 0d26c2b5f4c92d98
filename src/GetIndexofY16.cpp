// The exported entry: argument screening, then the evaluation sequence.
#include "GetIndexofY16.h"

#include <limits>
#include <new>

#include "stats/contrast_to_noise.h"
#include "stats/deviation.h"
#include "stats/half_diff.h"
#include "stats/int_mean.h"
#include "stats/non_uniformity.h"

using namespace y16index;

extern "C" IndexofY16 GetIndexofY16(const uint16_t* y16,
                                    int32_t aLeft, int32_t aTop, int32_t aRight, int32_t aBottom,
                                    int32_t bLeft, int32_t bTop, int32_t bRight, int32_t bBottom,
                                    int32_t width, int32_t height) {
    const Rect a{aLeft, aTop, aRight, aBottom};
    const Rect b{bLeft, bTop, bRight, bBottom};
    // A region of negative size is the one failure callers are told to expect:
    // it would be a negative array request, so it raises the same exception.
    if (HasNegativeCount(a) || HasNegativeCount(b)) throw std::bad_array_new_length();

    IndexofY16 result{};
    if (y16 == nullptr || width < 1 || height < 2) {
        const double nan = std::numeric_limits<double>::quiet_NaN();
        result.mean = result.stdDev = result.nonUniformity = result.contrastToNoise = nan;
        return result;
    }
    result.halfDiff = HalfDiff(y16, width, height);
    result.mean = IntMean(y16, width, height, width);
    result.stdDev = Deviation(y16, width, height, width, result.mean);
    result.nonUniformity = NonUniformity(y16, width, height);
    result.contrastToNoise = ContrastToNoise(y16, width, height, a, b);
    return result;
}
