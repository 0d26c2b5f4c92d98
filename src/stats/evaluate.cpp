#include "stats/evaluate.h"

#include <limits>
#include <new>

#include "stats/contrast_to_noise.h"
#include "stats/deviation.h"
#include "stats/frame_pass.h"
#include "stats/half_diff.h"
#include "stats/int_mean.h"
#include "stats/plain.h"
#include "stats/non_uniformity.h"
#include "stats/probe_levels.h"

namespace y16index {

// Kept out of line, so that its row store and tallies (46 KiB in all) are
// not on the stack while the probe levels are picked (8 KiB): the peak is the
// larger of the two, not their sum. A call measured at most 51 KiB on x86-64
// with AVX2 and 53 KiB with SSE2 (tests/test_stack.cpp), in frames of wide
// span, whose kernel keeps 2 KiB of notes (4 KiB with SSE2); an exact search
// for the cut levels, when one runs, needs 4 KiB, and a cut among the far
// samples a 2 KiB copy of them.
#if defined(_MSC_VER)
__declspec(noinline)
#else
__attribute__((noinline))
#endif
    IndexofY16 EvaluateWithProbeLevels(const Kernels& kernels, const uint16_t* y16, Rect a, Rect b,
                                       int32_t width, int32_t height, ProbeLevels probe) {
    IndexofY16 result{};
    RowStore store;
    FrameSums sums;
    RunFramePass(y16, width, height, probe, kernels, &store, &sums);
    const int64_t mean = sums.meanTotal / height;
    result.halfDiff = HalfDiffByKernels(sums.upperTotal, sums.lowerTotal, height / 2);
    result.mean = static_cast<double>(mean);
    result.stdDev = DeviationByKernels(store, y16, width, height, width, mean, kernels);
    const TrimmedFrame trimmed = TrimFrame(y16, width, height, probe, kernels, &store, &sums);
    result.nonUniformity = NonUniformityByKernels(trimmed, y16, width, height, kernels);
    result.contrastToNoise = ContrastToNoiseByKernels(y16, width, height, a, b, kernels, &store);
    return result;
}

IndexofY16 Evaluate(const Kernels& kernels, const uint16_t* y16, int32_t aLeft, int32_t aTop,
                    int32_t aRight, int32_t aBottom, int32_t bLeft, int32_t bTop, int32_t bRight,
                    int32_t bBottom, int32_t width, int32_t height) {
    const Rect a{aLeft, aTop, aRight, aBottom};
    const Rect b{bLeft, bTop, bRight, bBottom};
    // A region of negative size is the one failure callers are told to expect:
    // it would be a negative array request, so it raises the same exception.
    if (HasNegativeCount(a) || HasNegativeCount(b)) throw std::bad_array_new_length();

    if (y16 == nullptr || width < 1 || height < 2) {
        IndexofY16 result{};
        const double nan = std::numeric_limits<double>::quiet_NaN();
        result.mean = result.stdDev = result.nonUniformity = result.contrastToNoise = nan;
        return result;
    }
    const int64_t count = static_cast<int64_t>(width) * height;
    // Frames past the kernels' limits take the plain forms, whose 64-bit
    // accumulators hold any size.
    if (width > kMaxRowSamples || height > kMaxRows || count > std::numeric_limits<int32_t>::max())
        return plain::Evaluate(y16, a, b, width, height);
    return EvaluateWithProbeLevels(kernels, y16, a, b, width, height,
                                   ChooseProbeLevels(y16, count, kernels));
}

}  // namespace y16index
