// NEON forms of the row kernels, 8 samples a step: the baseline of every
// 64-bit ARM processor. Widening multiplies and pairwise accumulation keep
// the sums exact in unsigned lanes.
#include <arm_neon.h>

#include "stats/row_pass.h"

namespace y16index {
namespace {

// The largest square, 65535 * 65535 = 4294836225, fits an unsigned 32-bit lane, and the pairwise
// add widens to 64 bits before it adds, so no carry is lost.
uint64x2_t AddSquares(uint64x2_t acc, uint16x8_t v) {
    acc = vpadalq_u32(acc, vmull_u16(vget_low_u16(v), vget_low_u16(v)));
    return vpadalq_u32(acc, vmull_high_u16(v, v));
}

// Bit i set for each lane i of `beyond` that is not zero.
uint32_t BeyondLanes(uint16x8_t beyond) {
    // Each lane owns one bit, so the sum across the lanes is the mask itself: lanes 0 and 3
    // nonzero give 1 + 8 = 9.
    const uint16x8_t bits = {1, 2, 4, 8, 16, 32, 64, 128};
    return vaddvq_u16(vandq_u16(vtstq_u16(beyond, beyond), bits));
}

RowSums FrameRow(const uint16_t* row, int32_t width, TailProbe probe, TailTally* low,
                 TailTally* high) {
    // Samples below probe.low or above probe.high are those whose distance
    // above probe.low, taken modulo 2^16, exceeds probe.high - probe.low.
    const uint16x8_t lowV = vdupq_n_u16(probe.low);
    const uint16x8_t span = vdupq_n_u16(static_cast<uint16_t>(probe.high - probe.low));
    // A lane gains at most 2 * 65535 = 131070 a step, so it holds 32768 steps, or 262144 samples,
    // before it could wrap.
    uint32x4_t sum = vdupq_n_u32(0);
    uint64x2_t sumSq = vdupq_n_u64(0);
    TalliedSums tallied{0, 0, 0};  // already in the sums
    int32_t x = 0;
    for (; x + 8 <= width; x += 8) {
        const uint16x8_t v = vld1q_u16(row + x);
        sum = vpadalq_u16(sum, v);
        sumSq = AddSquares(sumSq, v);
        // With probes 100 and 200 the span is 100: a sample of 99 wraps to 65535 and leaves 65435,
        // 201 leaves 1, and 200 leaves 0, so a sample equal to a probe is not beyond. This needs
        // probe.high >= probe.low.
        const uint16x8_t beyond = vqsubq_u16(vsubq_u16(v, lowV), span);
        if (vmaxvq_u16(beyond) != 0)
            TallyCandidates(row + x, BeyondLanes(beyond), probe, low, high, &tallied);
    }
    RowSums sums{vaddlvq_u32(sum), vgetq_lane_u64(sumSq, 0) + vgetq_lane_u64(sumSq, 1)};
    // The last width % 8 samples take the scalar form with the same tallies, so no load reaches
    // past the row's end.
    if (x < width) {
        const RowSums rest = ScalarFrameRow(row + x, width - x, probe, low, high);
        sums.sum += rest.sum;
        sums.sumSq += rest.sumSq;
    }
    return sums;
}

RowSums SpanRow(const uint16_t* row, int32_t width) {
    uint32x4_t sum = vdupq_n_u32(0);
    uint64x2_t sumSq = vdupq_n_u64(0);
    int32_t x = 0;
    for (; x + 8 <= width; x += 8) {
        const uint16x8_t v = vld1q_u16(row + x);
        sum = vpadalq_u16(sum, v);
        sumSq = AddSquares(sumSq, v);
    }
    RowSums sums{vaddlvq_u32(sum), vgetq_lane_u64(sumSq, 0) + vgetq_lane_u64(sumSq, 1)};
    if (x < width) {
        const RowSums rest = ScalarSpanRow(row + x, width - x);
        sums.sum += rest.sum;
        sums.sumSq += rest.sumSq;
    }
    return sums;
}

void FrameRows(const uint16_t* rows, int32_t width, int32_t count, TailProbe probe, TailTally* low,
               TailTally* high, RowSums* out) {
    // Rows lie end to end; the cast makes the offset a pointer-sized product, where a 32-bit one
    // could overflow on a large frame.
    for (int32_t r = 0; r < count; ++r)
        out[r] = FrameRow(rows + static_cast<ptrdiff_t>(r) * width, width, probe, low, high);
}

void SpanRows(const uint16_t* first, int32_t width, int32_t count, ptrdiff_t stride,
              RowSums* out) {
    for (int32_t r = 0; r < count; ++r) out[r] = SpanRow(first + r * stride, width);
}

AcceptedSums AcceptedRow(const uint16_t* row, int32_t width, int32_t low, int32_t high) {
    // Both bounds must lie in 0..65535: the cast keeps just the low 16 bits, while the scalar tail
    // takes them whole.
    const uint16x8_t lowV = vdupq_n_u16(static_cast<uint16_t>(low));
    const uint16x8_t highV = vdupq_n_u16(static_cast<uint16_t>(high));
    uint32x4_t sum = vdupq_n_u32(0);
    uint64x2_t sumSq = vdupq_n_u64(0);
    uint16x8_t count = vdupq_n_u16(0);
    int32_t x = 0;
    for (; x + 8 <= width; x += 8) {
        const uint16x8_t v = vld1q_u16(row + x);
        // Both bounds are exclusive: low 10 and high 13 accept 11 and 12. A rejected sample
        // becomes 0 and so adds nothing to either sum.
        const uint16x8_t in = vandq_u16(vcgtq_u16(v, lowV), vcltq_u16(v, highV));
        const uint16x8_t kept = vandq_u16(v, in);
        sum = vpadalq_u16(sum, kept);
        sumSq = AddSquares(sumSq, kept);
        // A true compare is all ones, which is -1, so subtracting it counts one.
        count = vsubq_u16(count, in);
    }
    AcceptedSums result{vaddlvq_u16(count), vaddlvq_u32(sum),
                        vgetq_lane_u64(sumSq, 0) + vgetq_lane_u64(sumSq, 1)};
    if (x < width) {
        const AcceptedSums rest = ScalarAcceptedRow(row + x, width - x, low, high);
        result.count += rest.count;
        result.sum += rest.sum;
        result.sumSq += rest.sumSq;
    }
    return result;
}

ProbeCounts ProbeCountRow(const uint16_t* row, int32_t width, TailProbe probe) {
    const uint16x8_t lowV = vdupq_n_u16(probe.low), highV = vdupq_n_u16(probe.high);
    uint16x8_t atLow = vdupq_n_u16(0), atHigh = vdupq_n_u16(0);
    int32_t x = 0;
    for (; x + 8 <= width; x += 8) {
        const uint16x8_t v = vld1q_u16(row + x);
        // A 16-bit lane gains at most 1 a step and so lasts 65535 steps. If the probes are equal,
        // a matching sample counts for both.
        atLow = vsubq_u16(atLow, vceqq_u16(v, lowV));
        atHigh = vsubq_u16(atHigh, vceqq_u16(v, highV));
    }
    ProbeCounts counts{vaddlvq_u16(atLow), vaddlvq_u16(atHigh)};
    if (x < width) {
        const ProbeCounts rest = ScalarProbeCountRow(row + x, width - x, probe);
        counts.atLow += rest.atLow;
        counts.atHigh += rest.atHigh;
    }
    return counts;
}

}  // namespace

extern const Kernels kNeonKernels = {"neon", FrameRows, SpanRows, AcceptedRow, ProbeCountRow};

}  // namespace y16index
