// NEON forms of the row kernels, 8 samples a step: the baseline of every
// 64-bit ARM processor. Widening multiplies and pairwise accumulation keep
// the sums exact in unsigned lanes. Between probe levels less than 2^14
// apart the frame rows are summed as distances from the lower probe, whose
// squares accumulate in 32-bit lanes: about two fifths fewer vector operations
// a sample than the plain form.
#include <arm_neon.h>

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "stats/kernels/kernels.h"

namespace y16index::neon {
namespace {
#include "stats/kernels/frame_steps.inc"
#include "stats/kernels/subsample_steps.inc"

uint64x2_t AddSquares(uint64x2_t acc, uint16x8_t v) {
    acc = vpadalq_u32(acc, vmull_u16(vget_low_u16(v), vget_low_u16(v)));
    return vpadalq_u32(acc, vmull_high_u16(v, v));
}

// Bit i set for each lane i of `beyond` that is not zero.
uint32_t BeyondLanes(uint16x8_t beyond) {
    const uint16x8_t bits = {1, 2, 4, 8, 16, 32, 64, 128};
    return vaddvq_u16(vandq_u16(vtstq_u16(beyond, beyond), bits));
}

RowSums FrameRow(const uint16_t* row, int32_t width, ProbeLevels probe, TailTally* low,
                 TailTally* high, TailSums* tails) {
    // Samples below probe.low or above probe.high are those whose distance
    // above probe.low, taken modulo 2^16, exceeds probe.high - probe.low.
    const uint16x8_t lowV = vdupq_n_u16(probe.low);
    const uint16x8_t span = vdupq_n_u16(static_cast<uint16_t>(probe.high - probe.low));
    uint32x4_t sum = vdupq_n_u32(0);
    uint64x2_t sumSq = vdupq_n_u64(0);
    TalliedSums tallied{0, 0, 0};  // already in the sums
    int32_t x = 0;
    for (; x + 8 <= width; x += 8) {
        const uint16x8_t v = vld1q_u16(row + x);
        sum = vpadalq_u16(sum, v);
        sumSq = AddSquares(sumSq, v);
        const uint16x8_t beyond = vqsubq_u16(vsubq_u16(v, lowV), span);
        if (vmaxvq_u16(beyond) != 0)
            TallyCandidates(row + x, BeyondLanes(beyond), probe, low, high, tails, &tallied);
    }
    RowSums sums{vaddlvq_u32(sum), vgetq_lane_u64(sumSq, 0) + vgetq_lane_u64(sumSq, 1)};
    if (x < width) {
        const RowSums rest = scalar::FrameRow(row + x, width - x, probe, low, high, tails);
        sums.sum += rest.sum;
        sums.sumSq += rest.sumSq;
    }
    return sums;
}

// Squares of the eight lanes of d added to the four 32-bit lanes of `sq`.
uint32x4_t AddNarrowSquares(uint32x4_t sq, uint16x8_t d) {
    return vmlal_high_u16(vmlal_u16(sq, vget_low_u16(d), vget_low_u16(d)), d, d);
}

// Takes the lanes of d beyond the probes back out of the sums of d and d^2,
// modulo 2^32 exactly, and returns them: bit i for lane i. Kept inline, so
// that the sums stay in registers across the loop.
inline __attribute__((always_inline)) uint32_t TakeOut(uint16x8_t d, uint16x8_t span,
                                                       uint32x4_t* sumD, uint32x4_t* sq) {
    const uint16x8_t beyond = vqsubq_u16(d, span);
    const uint16x8_t taken = vandq_u16(d, vtstq_u16(beyond, beyond));
    *sumD = vsubq_u32(*sumD, vpaddlq_u16(taken));
    *sq = vmlsl_high_u16(vmlsl_u16(*sq, vget_low_u16(taken), vget_low_u16(taken)), taken, taken);
    return BeyondLanes(beyond);
}

// Probe levels less than 2^14 apart, as in most frames: the samples between
// them are summed as d = v - probe.low, whose squares 32-bit lanes hold many
// steps at a time; four vectors share one test for samples beyond the probes,
// which are taken back out and tallied. As FrameRowNarrow of the x86 kernels.
RowSums FrameRowNarrow(const uint16_t* row, int32_t width, ProbeLevels probe, int32_t steps,
                       TailTally* low, TailTally* high, TailSums* tails) {
    const uint16x8_t lowV = vdupq_n_u16(probe.low);
    const uint16x8_t span = vdupq_n_u16(static_cast<uint16_t>(probe.high - probe.low));
    uint32x4_t sumD = vdupq_n_u32(0);
    uint64x2_t sumSq = vdupq_n_u64(0);
    TalliedSums tallied{0, 0, 0};
    int32_t x = 0;
    while (x + 8 <= width) {
        // Two chains of squares, so that their accumulations do not wait on
        // each other; a sample's square is taken back out of the chain it
        // went into.
        uint32x4_t sq = vdupq_n_u32(0), sqOther = vdupq_n_u32(0);
        const int32_t end = width - x <= steps * 8 ? width : x + steps * 8;
        // Four vectors a test, as the x86 kernels take them.
        for (; x + 32 <= end; x += 32) {
            const uint16x8_t d0 = vsubq_u16(vld1q_u16(row + x), lowV);
            const uint16x8_t d1 = vsubq_u16(vld1q_u16(row + x + 8), lowV);
            const uint16x8_t d2 = vsubq_u16(vld1q_u16(row + x + 16), lowV);
            const uint16x8_t d3 = vsubq_u16(vld1q_u16(row + x + 24), lowV);
            sumD = vpadalq_u16(vpadalq_u16(vpadalq_u16(vpadalq_u16(sumD, d0), d1), d2), d3);
            sq = AddNarrowSquares(AddNarrowSquares(sq, d0), d1);
            sqOther = AddNarrowSquares(AddNarrowSquares(sqOther, d2), d3);
            const uint16x8_t most = vmaxq_u16(vmaxq_u16(d0, d1), vmaxq_u16(d2, d3));
            if (vmaxvq_u16(vqsubq_u16(most, span)) != 0) {
                const uint32_t lanes = TakeOut(d0, span, &sumD, &sq) |
                                       TakeOut(d1, span, &sumD, &sq) << 8 |
                                       TakeOut(d2, span, &sumD, &sqOther) << 16 |
                                       TakeOut(d3, span, &sumD, &sqOther) << 24;
                TallyCandidates(row + x, lanes, probe, low, high, tails, &tallied);
            }
        }
        if (x + 16 <= end) {
            const uint16x8_t d0 = vsubq_u16(vld1q_u16(row + x), lowV);
            const uint16x8_t d1 = vsubq_u16(vld1q_u16(row + x + 8), lowV);
            sumD = vpadalq_u16(vpadalq_u16(sumD, d0), d1);
            sq = AddNarrowSquares(AddNarrowSquares(sq, d0), d1);
            if (vmaxvq_u16(vqsubq_u16(vmaxq_u16(d0, d1), span)) != 0) {
                const uint32_t lanes = TakeOut(d0, span, &sumD, &sq) | TakeOut(d1, span, &sumD, &sq)
                                                                           << 8;
                TallyCandidates(row + x, lanes, probe, low, high, tails, &tallied);
            }
            x += 16;
        }
        if (x + 8 <= end) {
            const uint16x8_t d = vsubq_u16(vld1q_u16(row + x), lowV);
            sumD = vpadalq_u16(sumD, d);
            sq = AddNarrowSquares(sq, d);
            if (vmaxvq_u16(vqsubq_u16(d, span)) != 0)
                TallyCandidates(row + x, TakeOut(d, span, &sumD, &sq), probe, low, high, tails,
                                &tallied);
            x += 8;
        }
        sumSq = vpadalq_u32(vpadalq_u32(sumSq, sq), sqOther);
    }
    const uint64_t n = static_cast<uint64_t>(x) - tallied.count;
    const uint64_t d = vaddlvq_u32(sumD);
    const uint64_t base = probe.low;
    RowSums sums{d + base * n + tallied.sum, vgetq_lane_u64(sumSq, 0) + vgetq_lane_u64(sumSq, 1) +
                                                 2 * base * d + base * base * n + tallied.sumSq};
    if (x < width) {
        const RowSums rest = scalar::FrameRow(row + x, width - x, probe, low, high, tails);
        sums.sum += rest.sum;
        sums.sumSq += rest.sumSq;
    }
    return sums;
}

void FrameRows(const uint16_t* rows, int32_t width, int32_t count, ProbeLevels probe,
               bool /*readAhead*/, TailTally* low, TailTally* high, RowSums* out) {
    const uint32_t span = static_cast<uint32_t>(probe.high - probe.low);
    TailSums tails = TailSumsOf(*low, *high);
    if (span < kNarrowSpan) {
        const int32_t steps = NarrowSteps(span);
        for (int32_t r = 0; r < count; ++r)
            out[r] = FrameRowNarrow(rows + static_cast<ptrdiff_t>(r) * width, width, probe, steps,
                                    low, high, &tails);
    } else {
        for (int32_t r = 0; r < count; ++r)
            out[r] =
                FrameRow(rows + static_cast<ptrdiff_t>(r) * width, width, probe, low, high, &tails);
    }
    StoreTailSums(tails, low, high);
}

// Lanes i of vld1q_u16(kLastLanes + n) are all ones for i >= 8 - n: the last
// n lanes of a vector.
constexpr uint16_t kLastLanes[16] = {
    0, 0, 0, 0, 0, 0, 0, 0, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};

// The row's last samples not in a whole vector: its last vector, those
// already summed masked out, so nothing beyond the row is read. width >= 8.
uint16x8_t LastVector(const uint16_t* row, int32_t width) {
    return vandq_u16(vld1q_u16(row + width - 8), vld1q_u16(kLastLanes + width % 8));
}

// Block rows are short and all of one width, so four rows are taken side by
// side, one vector of each a step, and their sums reduced pairwise together.
// Past the last of `count` rows the last row is read again, its sums dropped.
struct FourRows {
    const uint16_t *p0, *p1, *p2, *p3;
};

FourRows RowsFrom(const uint16_t* first, int32_t r, int32_t count, ptrdiff_t stride) {
    const uint16_t* p0 = first + r * stride;
    const uint16_t* p1 = r + 1 < count ? p0 + stride : p0;
    const uint16_t* p2 = r + 2 < count ? p1 + stride : p1;
    const uint16_t* p3 = r + 3 < count ? p2 + stride : p2;
    return {p0, p1, p2, p3};
}

void BlockStep(uint16x8_t v, uint32x4_t* sum, uint64x2_t* sumSq) {
    *sum = vpadalq_u16(*sum, v);
    *sumSq = AddSquares(*sumSq, v);
}

void BlockRows(const uint16_t* first, int32_t width, int32_t count, ptrdiff_t stride, uint32_t* sum,
               uint64_t* sumSq) {
    if (width < 8) return scalar::BlockRows(first, width, count, stride, sum, sumSq);
    for (int32_t r = 0; r < count; r += 4) {
        const FourRows p = RowsFrom(first, r, count, stride);
        uint32x4_t s0 = vdupq_n_u32(0), s1 = s0, s2 = s0, s3 = s0;
        uint64x2_t q0 = vdupq_n_u64(0), q1 = q0, q2 = q0, q3 = q0;
        int32_t x = 0;
        for (; x + 8 <= width; x += 8) {
            BlockStep(vld1q_u16(p.p0 + x), &s0, &q0);
            BlockStep(vld1q_u16(p.p1 + x), &s1, &q1);
            BlockStep(vld1q_u16(p.p2 + x), &s2, &q2);
            BlockStep(vld1q_u16(p.p3 + x), &s3, &q3);
        }
        if (x < width) {
            BlockStep(LastVector(p.p0, width), &s0, &q0);
            BlockStep(LastVector(p.p1, width), &s1, &q1);
            BlockStep(LastVector(p.p2, width), &s2, &q2);
            BlockStep(LastVector(p.p3, width), &s3, &q3);
        }
        const uint32x4_t sum4 = vpaddq_u32(vpaddq_u32(s0, s1), vpaddq_u32(s2, s3));
        const uint64x2_t sumSq01 = vpaddq_u64(q0, q1), sumSq23 = vpaddq_u64(q2, q3);
        if (count - r >= 4) {
            vst1q_u32(sum + r, sum4);
            vst1q_u64(sumSq + r, sumSq01);
            vst1q_u64(sumSq + r + 2, sumSq23);
        } else {
            uint32_t sums[4];
            uint64_t squares[4];
            vst1q_u32(sums, sum4);
            vst1q_u64(squares, sumSq01);
            vst1q_u64(squares + 2, sumSq23);
            for (int32_t i = 0; r + i < count; ++i) {
                sum[r + i] = sums[i];
                sumSq[r + i] = squares[i];
            }
        }
    }
}

void BlockRowSums(const uint16_t* first, int32_t width, int32_t count, ptrdiff_t stride,
                  uint32_t* sum) {
    if (width < 8) return scalar::BlockRowSums(first, width, count, stride, sum);
    for (int32_t r = 0; r < count; r += 4) {
        const FourRows p = RowsFrom(first, r, count, stride);
        uint32x4_t s0 = vdupq_n_u32(0), s1 = s0, s2 = s0, s3 = s0;
        int32_t x = 0;
        for (; x + 8 <= width; x += 8) {
            s0 = vpadalq_u16(s0, vld1q_u16(p.p0 + x));
            s1 = vpadalq_u16(s1, vld1q_u16(p.p1 + x));
            s2 = vpadalq_u16(s2, vld1q_u16(p.p2 + x));
            s3 = vpadalq_u16(s3, vld1q_u16(p.p3 + x));
        }
        if (x < width) {
            s0 = vpadalq_u16(s0, LastVector(p.p0, width));
            s1 = vpadalq_u16(s1, LastVector(p.p1, width));
            s2 = vpadalq_u16(s2, LastVector(p.p2, width));
            s3 = vpadalq_u16(s3, LastVector(p.p3, width));
        }
        const uint32x4_t sum4 = vpaddq_u32(vpaddq_u32(s0, s1), vpaddq_u32(s2, s3));
        if (count - r >= 4) {
            vst1q_u32(sum + r, sum4);
        } else {
            uint32_t sums[4];
            vst1q_u32(sums, sum4);
            for (int32_t i = 0; r + i < count; ++i) sum[r + i] = sums[i];
        }
    }
}

AcceptedSums AcceptedRow(const uint16_t* row, int32_t width, int32_t low, int32_t high) {
    const uint16x8_t lowV = vdupq_n_u16(static_cast<uint16_t>(low));
    const uint16x8_t highV = vdupq_n_u16(static_cast<uint16_t>(high));
    uint32x4_t sum = vdupq_n_u32(0);
    uint64x2_t sumSq = vdupq_n_u64(0);
    uint16x8_t count = vdupq_n_u16(0), oddValues = vdupq_n_u16(0);
    int32_t x = 0;
    for (; x + 8 <= width; x += 8) {
        const uint16x8_t v = vld1q_u16(row + x);
        const uint16x8_t in = vandq_u16(vcgtq_u16(v, lowV), vcltq_u16(v, highV));
        const uint16x8_t kept = vandq_u16(v, in);
        sum = vpadalq_u16(sum, kept);
        sumSq = AddSquares(sumSq, kept);
        count = vsubq_u16(count, in);
        oddValues = vaddq_u16(oddValues, vandq_u16(kept, vdupq_n_u16(1)));
    }
    AcceptedSums result{vaddlvq_u16(count), vaddlvq_u32(sum),
                        vgetq_lane_u64(sumSq, 0) + vgetq_lane_u64(sumSq, 1),
                        vaddlvq_u16(oddValues)};
    if (x < width) {
        const AcceptedSums rest = scalar::AcceptedRow(row + x, width - x, low, high);
        result.count += rest.count;
        result.sum += rest.sum;
        result.sumSq += rest.sumSq;
        result.odd += rest.odd;
    }
    return result;
}

ProbeCounts ProbeCountRow(const uint16_t* row, int32_t width, ProbeLevels probe) {
    const uint16x8_t lowV = vdupq_n_u16(probe.low), highV = vdupq_n_u16(probe.high);
    uint16x8_t atLow = vdupq_n_u16(0), atHigh = vdupq_n_u16(0);
    int32_t x = 0;
    for (; x + 8 <= width; x += 8) {
        const uint16x8_t v = vld1q_u16(row + x);
        atLow = vsubq_u16(atLow, vceqq_u16(v, lowV));
        atHigh = vsubq_u16(atHigh, vceqq_u16(v, highV));
    }
    ProbeCounts counts{vaddlvq_u16(atLow), vaddlvq_u16(atHigh)};
    if (x < width) {
        const ProbeCounts rest = scalar::ProbeCountRow(row + x, width - x, probe);
        counts.atLow += rest.atLow;
        counts.atHigh += rest.atHigh;
    }
    return counts;
}

// Each strip is four vectors; NEON reduces a vector's lanes to their extreme
// in one instruction.
void StripExtremes(const uint16_t* frame, uint64_t stretch, int64_t strips, uint16_t* least,
                   uint16_t* greatest) {
    static_assert(kProbeStrip == 32, "a strip is four vectors");
    for (int64_t j = 0; j < strips; ++j) {
        const uint16_t* strip = ProbeStripStart(frame, stretch, j);
        const uint16x8_t v0 = vld1q_u16(strip), v1 = vld1q_u16(strip + 8);
        const uint16x8_t v2 = vld1q_u16(strip + 16), v3 = vld1q_u16(strip + 24);
        least[j] = vminvq_u16(vminq_u16(vminq_u16(v0, v1), vminq_u16(v2, v3)));
        greatest[j] = vmaxvq_u16(vmaxq_u16(vmaxq_u16(v0, v1), vmaxq_u16(v2, v3)));
    }
}

// Eight samples a step: those beyond the bound are the lanes that the level
// next to it, taken as a ceiling (for the greatest, as a floor), leaves as
// they are; their lane bits give the table shuffle that packs them to the
// front.
int StripsBeyond(const uint16_t* frame, uint64_t stretch, const uint16_t* extremes, int64_t strips,
                 uint16_t bound, bool greatest, uint16_t* out, int room) {
    const auto packEight = [](auto toward, const uint16_t* eight, uint16_t next, uint16_t* at) {
        const uint16x8_t v = vld1q_u16(eight);
        const uint16x8_t level = vdupq_n_u16(next);
        const uint16x8_t kept = decltype(toward)::value ? vmaxq_u16(v, level) : vminq_u16(v, level);
        const uint32_t lanes = BeyondLanes(vceqq_u16(kept, v));
        const uint8x16_t packed =
            vqtbl1q_u8(vreinterpretq_u8_u16(v), vld1q_u8(kCompactLanes.shuffle[lanes]));
        vst1q_u16(at, vreinterpretq_u16_u8(packed));
        return static_cast<int>(kCompactLanes.count[lanes]);
    };
    return StripsBeyondByEights(frame, stretch, extremes, strips, bound, greatest, out, room,
                                packEight);
}

}  // namespace

extern const Kernels kKernels = [] {
    Kernels k{};
    k.name = "neon";
    k.frameRows = FrameRows;
    k.blockRows = BlockRows;
    k.blockRowSums = BlockRowSums;
    k.acceptedRow = AcceptedRow;
    k.probeCountRow = ProbeCountRow;
    k.stripExtremes = StripExtremes;
    k.stripsBeyond = StripsBeyond;
    return k;
}();

}  // namespace y16index::neon
