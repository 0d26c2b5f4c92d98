// SSE2 forms of the row kernels, 16 samples a step: the baseline of every
// x86-64 processor.
//
// madd works on signed 16-bit lanes, so each sample v is taken as
// s = v - 32768 (a flip of the top bit): sum v = sum s + 32768 n and
// sum v^2 = sum s^2 + 65536 sum s + 2^30 n. A pair of squares of s reaches
// 2^31 at most, which a 32-bit lane holds when read as unsigned; each pair
// goes on into 64-bit lanes. A row's sum of s stays within 2^30.
#include <emmintrin.h>

#include "stats/row_pass.h"

namespace y16index {
namespace {

using Vec = __m128i;
constexpr int32_t kLanes = 8;

// Lanes i of Load(kLastLanes + n) are all ones for i >= kLanes - n: the last
// n lanes of a vector.
constexpr uint16_t kLastLanes[2 * kLanes] = {
    0, 0, 0, 0, 0, 0, 0, 0,
    0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};

Vec Load(const uint16_t* p) { return _mm_loadu_si128(reinterpret_cast<const Vec*>(p)); }
Vec Zero() { return _mm_setzero_si128(); }
Vec Splat16(uint16_t v) { return _mm_set1_epi16(static_cast<short>(v)); }
Vec Add32(Vec a, Vec b) { return _mm_add_epi32(a, b); }
Vec Add64(Vec a, Vec b) { return _mm_add_epi64(a, b); }
Vec Add16(Vec a, Vec b) { return _mm_add_epi16(a, b); }
Vec Sub16(Vec a, Vec b) { return _mm_sub_epi16(a, b); }
Vec SubU16(Vec a, Vec b) { return _mm_sub_epi16(a, b); }
Vec SubsU16(Vec a, Vec b) { return _mm_subs_epu16(a, b); }
// SSE2 has no unsigned 16-bit max: a - b saturated, plus b.
Vec Max16(Vec a, Vec b) { return _mm_add_epi16(_mm_subs_epu16(a, b), b); }
Vec And(Vec a, Vec b) { return _mm_and_si128(a, b); }
Vec Or(Vec a, Vec b) { return _mm_or_si128(a, b); }
Vec GreaterS16(Vec a, Vec b) { return _mm_cmpgt_epi16(a, b); }
Vec Equal16(Vec a, Vec b) { return _mm_cmpeq_epi16(a, b); }
Vec AndNot(Vec a, Vec b) { return _mm_andnot_si128(a, b); }
Vec Sub32(Vec a, Vec b) { return _mm_sub_epi32(a, b); }
Vec Madd(Vec a, Vec b) { return _mm_madd_epi16(a, b); }
Vec LowHalves() { return _mm_set1_epi64x(0xFFFFFFFF); }
Vec Shift64Right32(Vec v) { return _mm_srli_epi64(v, 32); }
Vec Flip(Vec v) { return _mm_xor_si128(v, _mm_set1_epi16(static_cast<short>(0x8000))); }
Vec PairSums(Vec s) { return _mm_madd_epi16(s, _mm_set1_epi16(1)); }

int64_t Total32(Vec v) {
    __m128i s = _mm_add_epi32(v, _mm_shuffle_epi32(v, 0x4E));
    s = _mm_add_epi32(s, _mm_shuffle_epi32(s, 0xB1));
    return _mm_cvtsi128_si32(s);
}

uint64_t Total64(Vec v) {
    // A store of the low lane: 32-bit x86 has no move of 64 bits to a register.
    uint64_t total;
    _mm_storel_epi64(reinterpret_cast<__m128i*>(&total), _mm_add_epi64(v, _mm_unpackhi_epi64(v, v)));
    return total;
}

// Lane i: the total of the 32-bit lanes of v_i.
__m128i Totals32(Vec v0, Vec v1, Vec v2, Vec v3) {
    const Vec t01 = _mm_add_epi32(_mm_unpacklo_epi32(v0, v1), _mm_unpackhi_epi32(v0, v1));
    const Vec t23 = _mm_add_epi32(_mm_unpacklo_epi32(v2, v3), _mm_unpackhi_epi32(v2, v3));
    return _mm_add_epi32(_mm_unpacklo_epi64(t01, t23), _mm_unpackhi_epi64(t01, t23));
}

// The totals of the 64-bit lanes of v0 and v1 in `t01`, of v2 and v3 in `t23`.
void Totals64(Vec v0, Vec v1, Vec v2, Vec v3, __m128i* t01, __m128i* t23) {
    *t01 = _mm_add_epi64(_mm_unpacklo_epi64(v0, v1), _mm_unpackhi_epi64(v0, v1));
    *t23 = _mm_add_epi64(_mm_unpacklo_epi64(v2, v3), _mm_unpackhi_epi64(v2, v3));
}

// Bit i set for each lane i of `in` that is zero: a sample not between the
// probes, `in` being the compare mask of those that are.
uint32_t BeyondLanes(Vec in) {
    return ~static_cast<uint32_t>(_mm_movemask_epi8(_mm_packs_epi16(in, in))) & 0xFFu;
}

// The same for two vectors, the first in bits 0..7.
uint32_t BeyondLanesPair(Vec in0, Vec in1) {
    return ~static_cast<uint32_t>(_mm_movemask_epi8(_mm_packs_epi16(in0, in1))) & 0xFFFFu;
}

// Bit i set for each nonzero lane i of b0, then bit 8 + i for b1: the
// signed pack keeps nonzero lanes nonzero, and adding 127 with saturation
// sets the top bit of exactly those bytes.
uint32_t NonZeroLanesPair(Vec b0, Vec b1) {
    const Vec bytes = _mm_adds_epu8(_mm_packs_epi16(b0, b1), _mm_set1_epi8(127));
    return static_cast<uint32_t>(_mm_movemask_epi8(bytes));
}

bool AnyNonZero(Vec v) {
    return _mm_movemask_epi8(_mm_cmpeq_epi16(v, _mm_setzero_si128())) != 0xFFFF;
}

#include "stats/simd/row_pass_body.inc"

}  // namespace

// The subsample's run extremes: the portable loop, which the compiler
// vectorises for SSE2 as well as by hand.
extern const Kernels kSse2Kernels = {"sse2",        FrameRows,     SpanRows,
                                     SpanRowSums,   AcceptedRow,   ProbeCountRow,
                                     ScalarRunExtremes, ScalarRunsBeyond};

}  // namespace y16index
