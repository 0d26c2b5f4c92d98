// SSE2 forms of the row kernels, 8 samples a step: the baseline of every
// x86-64 processor.
//
// madd works on signed 16-bit lanes, so each sample v is taken as
// s = v - 32768 (a flip of the top bit): sum v = sum s + 32768 n and
// sum v^2 = sum s^2 + 65536 sum s + 2^30 n. A pair of squares of s reaches
// 2^31 at most, which a 32-bit lane holds when read as unsigned.
#include <emmintrin.h>

#include "stats/row_pass.h"

namespace y16index {
namespace {

struct Totals {
    int64_t sumS;
    uint64_t sumSqS;
};

// Adds the unsigned 32-bit pair sums in `pairs` to the 64-bit lanes of `acc`.
__m128i AddPairs(__m128i acc, __m128i pairs) {
    const __m128i lo = _mm_srli_epi64(_mm_set1_epi32(-1), 32);
    acc = _mm_add_epi64(acc, _mm_and_si128(pairs, lo));
    return _mm_add_epi64(acc, _mm_srli_epi64(pairs, 32));
}

Totals Reduce(__m128i sumS32, __m128i sumSq64) {
    alignas(16) int32_t s[4];
    alignas(16) uint64_t q[2];
    _mm_store_si128(reinterpret_cast<__m128i*>(s), sumS32);
    _mm_store_si128(reinterpret_cast<__m128i*>(q), sumSq64);
    int64_t sumS = 0;
    for (int i = 0; i < 4; ++i) sumS += s[i];
    return {sumS, q[0] + q[1]};
}

// Sum of 16-bit lane counts.
uint64_t CountLanes(__m128i counts) {
    alignas(16) int32_t c[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(c), _mm_madd_epi16(counts, _mm_set1_epi16(1)));
    uint64_t total = 0;
    for (int i = 0; i < 4; ++i) total += static_cast<uint32_t>(c[i]);
    return total;
}

RowSums FromShifted(Totals t, uint64_t n) {
    const int64_t sum = t.sumS + 32768 * static_cast<int64_t>(n);
    const int64_t sumSq = static_cast<int64_t>(t.sumSqS) + 65536 * t.sumS +
                          (static_cast<int64_t>(n) << 30);
    return {static_cast<uint64_t>(sum), static_cast<uint64_t>(sumSq)};
}

RowSums FrameRow(const uint16_t* row, int32_t width, TailProbe probe, TailTally* low,
                 TailTally* high) {
    const __m128i flip = _mm_set1_epi16(static_cast<short>(0x8000));
    const __m128i ones = _mm_set1_epi16(1);
    const __m128i lowV = _mm_set1_epi16(static_cast<short>(probe.low));
    const __m128i highV = _mm_set1_epi16(static_cast<short>(probe.high));
    __m128i sumS = _mm_setzero_si128(), sumSq = _mm_setzero_si128();
    __m128i atLow = _mm_setzero_si128(), atHigh = _mm_setzero_si128();
    int32_t x = 0;
    for (; x + 8 <= width; x += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x));
        const __m128i s = _mm_xor_si128(v, flip);
        sumS = _mm_add_epi32(sumS, _mm_madd_epi16(s, ones));
        sumSq = AddPairs(sumSq, _mm_madd_epi16(s, s));
        atLow = _mm_sub_epi16(atLow, _mm_cmpeq_epi16(v, lowV));
        atHigh = _mm_sub_epi16(atHigh, _mm_cmpeq_epi16(v, highV));
        const __m128i beyond = _mm_or_si128(_mm_subs_epu16(lowV, v), _mm_subs_epu16(v, highV));
        const int none = _mm_movemask_epi8(_mm_cmpeq_epi16(beyond, _mm_setzero_si128()));
        if (none != 0xFFFF)
            TallyCandidates(row + x, ~static_cast<uint32_t>(none) & 0xFFFFu, probe, low, high);
    }
    low->atProbe += CountLanes(atLow);
    high->atProbe += CountLanes(atHigh);
    RowSums sums = FromShifted(Reduce(sumS, sumSq), static_cast<uint64_t>(x));
    if (x < width) {
        const RowSums rest = ScalarFrameRow(row + x, width - x, probe, low, high);
        sums.sum += rest.sum;
        sums.sumSq += rest.sumSq;
    }
    return sums;
}

RowSums SpanRow(const uint16_t* row, int32_t width) {
    const __m128i flip = _mm_set1_epi16(static_cast<short>(0x8000));
    const __m128i ones = _mm_set1_epi16(1);
    __m128i sumS = _mm_setzero_si128(), sumSq = _mm_setzero_si128();
    int32_t x = 0;
    for (; x + 8 <= width; x += 8) {
        const __m128i s = _mm_xor_si128(
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x)), flip);
        sumS = _mm_add_epi32(sumS, _mm_madd_epi16(s, ones));
        sumSq = AddPairs(sumSq, _mm_madd_epi16(s, s));
    }
    RowSums sums = FromShifted(Reduce(sumS, sumSq), static_cast<uint64_t>(x));
    if (x < width) {
        const RowSums rest = ScalarSpanRow(row + x, width - x);
        sums.sum += rest.sum;
        sums.sumSq += rest.sumSq;
    }
    return sums;
}

AcceptedSums AcceptedRow(const uint16_t* row, int32_t width, int32_t low, int32_t high) {
    const __m128i flip = _mm_set1_epi16(static_cast<short>(0x8000));
    const __m128i ones = _mm_set1_epi16(1);
    const __m128i lowS = _mm_set1_epi16(static_cast<short>(low ^ 0x8000));
    const __m128i highS = _mm_set1_epi16(static_cast<short>(high ^ 0x8000));
    __m128i sumS = _mm_setzero_si128(), sumSq = _mm_setzero_si128();
    __m128i count = _mm_setzero_si128();
    int32_t x = 0;
    for (; x + 8 <= width; x += 8) {
        const __m128i s = _mm_xor_si128(
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x)), flip);
        const __m128i in = _mm_and_si128(_mm_cmpgt_epi16(s, lowS), _mm_cmpgt_epi16(highS, s));
        const __m128i kept = _mm_and_si128(s, in);
        sumS = _mm_add_epi32(sumS, _mm_madd_epi16(kept, ones));
        sumSq = AddPairs(sumSq, _mm_madd_epi16(kept, kept));
        count = _mm_sub_epi16(count, in);
    }
    const uint64_t n = CountLanes(count);
    const RowSums sums = FromShifted(Reduce(sumS, sumSq), n);
    AcceptedSums result{n, sums.sum, sums.sumSq};
    if (x < width) {
        const AcceptedSums rest = ScalarAcceptedRow(row + x, width - x, low, high);
        result.count += rest.count;
        result.sum += rest.sum;
        result.sumSq += rest.sumSq;
    }
    return result;
}

}  // namespace

extern const Kernels kSse2Kernels = {"sse2", FrameRow, SpanRow, AcceptedRow};

}  // namespace y16index
