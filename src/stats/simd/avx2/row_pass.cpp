// AVX2 forms of the row kernels, 32 samples a step. Built with -mavx2 and
// only called after the processor was seen to support it, so nothing here
// may be shared with baseline code: plain intrinsics, no inline library code.
//
// madd works on signed 16-bit lanes, so each sample v is taken as
// s = v - 32768 (a flip of the top bit): sum v = sum s + 32768 n and
// sum v^2 = sum s^2 + 65536 sum s + 2^30 n. A pair of squares of s reaches
// 2^31 at most, which a 32-bit lane holds when read as unsigned; each pair
// goes on into 64-bit lanes. A row's sum of s stays within 2^30.
#include <immintrin.h>

#include "stats/row_pass.h"

namespace y16index {
namespace {

using Vec = __m256i;
constexpr int32_t kLanes = 16;

// Lanes i of Load(kLastLanes + n) are all ones for i >= kLanes - n: the last
// n lanes of a vector.
constexpr uint16_t kLastLanes[2 * kLanes] = {
    0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0,
    0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF,
    0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};

Vec Load(const uint16_t* p) { return _mm256_loadu_si256(reinterpret_cast<const Vec*>(p)); }
Vec Zero() { return _mm256_setzero_si256(); }
Vec Splat16(uint16_t v) { return _mm256_set1_epi16(static_cast<short>(v)); }
Vec Add32(Vec a, Vec b) { return _mm256_add_epi32(a, b); }
Vec Add64(Vec a, Vec b) { return _mm256_add_epi64(a, b); }
Vec Add16(Vec a, Vec b) { return _mm256_add_epi16(a, b); }
Vec Sub16(Vec a, Vec b) { return _mm256_sub_epi16(a, b); }
Vec SubU16(Vec a, Vec b) { return _mm256_sub_epi16(a, b); }
Vec SubsU16(Vec a, Vec b) { return _mm256_subs_epu16(a, b); }
Vec Max16(Vec a, Vec b) { return _mm256_max_epu16(a, b); }
Vec And(Vec a, Vec b) { return _mm256_and_si256(a, b); }
Vec Or(Vec a, Vec b) { return _mm256_or_si256(a, b); }
Vec GreaterS16(Vec a, Vec b) { return _mm256_cmpgt_epi16(a, b); }
Vec Equal16(Vec a, Vec b) { return _mm256_cmpeq_epi16(a, b); }
Vec AndNot(Vec a, Vec b) { return _mm256_andnot_si256(a, b); }
Vec Sub32(Vec a, Vec b) { return _mm256_sub_epi32(a, b); }
Vec Madd(Vec a, Vec b) { return _mm256_madd_epi16(a, b); }
Vec LowHalves() { return _mm256_set1_epi64x(0xFFFFFFFF); }
Vec Shift64Right32(Vec v) { return _mm256_srli_epi64(v, 32); }
Vec Flip(Vec v) { return _mm256_xor_si256(v, _mm256_set1_epi16(static_cast<short>(0x8000))); }
Vec PairSums(Vec s) { return _mm256_madd_epi16(s, _mm256_set1_epi16(1)); }

int64_t Total32(Vec v) {
    __m128i s = _mm_add_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    s = _mm_add_epi32(s, _mm_shuffle_epi32(s, 0x4E));
    s = _mm_add_epi32(s, _mm_shuffle_epi32(s, 0xB1));
    return _mm_cvtsi128_si32(s);
}

uint64_t Total64(Vec v) {
    __m128i s = _mm_add_epi64(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    s = _mm_add_epi64(s, _mm_unpackhi_epi64(s, s));
    // A store of the low lane: 32-bit x86 has no move of 64 bits to a register.
    uint64_t total;
    _mm_storel_epi64(reinterpret_cast<__m128i*>(&total), s);
    return total;
}

// Lane i: the total of the 32-bit lanes of v_i.
__m128i Totals32(Vec v0, Vec v1, Vec v2, Vec v3) {
    const Vec t01 = _mm256_add_epi32(_mm256_unpacklo_epi32(v0, v1), _mm256_unpackhi_epi32(v0, v1));
    const Vec t23 = _mm256_add_epi32(_mm256_unpacklo_epi32(v2, v3), _mm256_unpackhi_epi32(v2, v3));
    const Vec t = _mm256_add_epi32(_mm256_unpacklo_epi64(t01, t23), _mm256_unpackhi_epi64(t01, t23));
    return _mm_add_epi32(_mm256_castsi256_si128(t), _mm256_extracti128_si256(t, 1));
}

// The totals of the 64-bit lanes of v0 and v1 in `t01`, of v2 and v3 in `t23`.
void Totals64(Vec v0, Vec v1, Vec v2, Vec v3, __m128i* t01, __m128i* t23) {
    const Vec h01 = _mm256_add_epi64(_mm256_unpacklo_epi64(v0, v1), _mm256_unpackhi_epi64(v0, v1));
    const Vec h23 = _mm256_add_epi64(_mm256_unpacklo_epi64(v2, v3), _mm256_unpackhi_epi64(v2, v3));
    const Vec t = _mm256_add_epi64(_mm256_permute2x128_si256(h01, h23, 0x20),
                                   _mm256_permute2x128_si256(h01, h23, 0x31));
    *t01 = _mm256_castsi256_si128(t);
    *t23 = _mm256_extracti128_si256(t, 1);
}

// Bit i set for each lane i of `in` that is zero: a sample not between the
// probes, `in` being the compare mask of those that are. The pack works
// within 128-bit halves; the permute puts the bytes back in lane order.
uint32_t BeyondLanes(Vec in) {
    const Vec bytes = _mm256_permute4x64_epi64(_mm256_packs_epi16(in, in), 0xD8);
    return ~static_cast<uint32_t>(_mm256_movemask_epi8(bytes)) & 0xFFFFu;
}

// The same for two vectors, the first in bits 0..15.
uint32_t BeyondLanesPair(Vec in0, Vec in1) {
    const Vec bytes = _mm256_permute4x64_epi64(_mm256_packs_epi16(in0, in1), 0xD8);
    return ~static_cast<uint32_t>(_mm256_movemask_epi8(bytes));
}

// Bit i set for each nonzero lane i of b0, then bit 16 + i for b1: the
// signed pack keeps nonzero lanes nonzero, and adding 127 with saturation
// sets the top bit of exactly those bytes.
uint32_t NonZeroLanesPair(Vec b0, Vec b1) {
    const Vec bytes = _mm256_adds_epu8(_mm256_packs_epi16(b0, b1), _mm256_set1_epi8(127));
    return static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_permute4x64_epi64(bytes, 0xD8)));
}

bool AnyNonZero(Vec v) { return !_mm256_testz_si256(v, v); }

#include "stats/simd/row_pass_body.inc"

// Each run is two vectors; their lanes' extremes are folded to eight, and
// minpos (SSE4.1, which AVX2 implies) finds the least of those, and of their
// complements the greatest.
void RunExtremes(const uint16_t* frame, uint64_t stretch, int64_t runs, uint16_t* least,
                 uint16_t* greatest) {
    static_assert(kProbeRun == 2 * kLanes, "a run is two vectors");
    const __m128i ones = _mm_set1_epi16(-1);
    for (int64_t j = 0; j < runs; ++j) {
        const uint16_t* run = ProbeRunStart(frame, stretch, j);
        const Vec v0 = Load(run), v1 = Load(run + kLanes);
        const Vec lo = _mm256_min_epu16(v0, v1), hi = _mm256_max_epu16(v0, v1);
        const __m128i lo8 =
            _mm_min_epu16(_mm256_castsi256_si128(lo), _mm256_extracti128_si256(lo, 1));
        const __m128i hi8 =
            _mm_max_epu16(_mm256_castsi256_si128(hi), _mm256_extracti128_si256(hi, 1));
        least[j] = static_cast<uint16_t>(_mm_cvtsi128_si32(_mm_minpos_epu16(lo8)));
        greatest[j] = static_cast<uint16_t>(
            ~_mm_cvtsi128_si32(_mm_minpos_epu16(_mm_xor_si128(hi8, ones))));
    }
}

// Eight samples a step: those beyond the bound are the lanes that the level
// next to it, taken as a ceiling (for the greatest, as a floor), leaves as
// they are, and a shuffle packs them to the front of the vector stored.
int RunsBeyond(const uint16_t* frame, uint64_t stretch, const uint16_t* extremes, int64_t runs,
               uint16_t bound, bool greatest, uint16_t* out, int room) {
    const auto packEight = [](auto toward, const uint16_t* eight, uint16_t next, uint16_t* at) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(eight));
        const __m128i level = _mm_set1_epi16(static_cast<short>(next));
        const __m128i kept = toward ? _mm_max_epu16(v, level) : _mm_min_epu16(v, level);
        const __m128i beyond = _mm_cmpeq_epi16(kept, v);
        const int lanes = _mm_movemask_epi8(_mm_packs_epi16(beyond, _mm_setzero_si128()));
        const __m128i order =
            _mm_load_si128(reinterpret_cast<const __m128i*>(kCompactLanes.shuffle[lanes]));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(at), _mm_shuffle_epi8(v, order));
        return static_cast<int>(kCompactLanes.count[lanes]);
    };
    return RunsBeyondByEights(frame, stretch, extremes, runs, bound, greatest, out, room,
                              packEight);
}

}  // namespace

extern const Kernels kAvx2Kernels = {"avx2",      FrameRows,     SpanRows,    SpanRowSums,
                                     AcceptedRow, ProbeCountRow, RunExtremes, RunsBeyond};

}  // namespace y16index
