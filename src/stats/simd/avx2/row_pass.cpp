// AVX2 forms of the row kernels, 16 samples a step. Built with -mavx2 and
// only called after the processor was seen to support it, so nothing here
// may be shared with baseline code: plain intrinsics, no inline library code.
//
// madd works on signed 16-bit lanes, so each sample v is taken as
// s = v - 32768 (a flip of the top bit): sum v = sum s + 32768 n and
// sum v^2 = sum s^2 + 65536 sum s + 2^30 n. A pair of squares of s reaches
// 2^31 at most, which a 32-bit lane holds when read as unsigned.
#include <immintrin.h>

#include "stats/row_pass.h"

namespace y16index {
namespace {

struct Totals {
    int64_t sumS;
    uint64_t sumSqS;
};

// Adds the unsigned 32-bit pair sums in `pairs` to the 64-bit lanes of `acc`.
__m256i AddPairs(__m256i acc, __m256i pairs) {
    const __m256i lo = _mm256_set1_epi64x(0xFFFFFFFF);
    acc = _mm256_add_epi64(acc, _mm256_and_si256(pairs, lo));
    return _mm256_add_epi64(acc, _mm256_srli_epi64(pairs, 32));
}

Totals Reduce(__m256i sumS32, __m256i sumSq64) {
    alignas(32) int32_t s[8];
    alignas(32) uint64_t q[4];
    _mm256_store_si256(reinterpret_cast<__m256i*>(s), sumS32);
    _mm256_store_si256(reinterpret_cast<__m256i*>(q), sumSq64);
    int64_t sumS = 0;
    for (int i = 0; i < 8; ++i) sumS += s[i];
    return {sumS, q[0] + q[1] + q[2] + q[3]};
}

// Sum of 16-bit lane counts.
uint64_t CountLanes(__m256i counts) {
    alignas(32) int32_t c[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(c), _mm256_madd_epi16(counts, _mm256_set1_epi16(1)));
    uint64_t total = 0;
    for (int i = 0; i < 8; ++i) total += static_cast<uint32_t>(c[i]);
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
    const __m256i flip = _mm256_set1_epi16(static_cast<short>(0x8000));
    const __m256i ones = _mm256_set1_epi16(1);
    const __m256i lowV = _mm256_set1_epi16(static_cast<short>(probe.low));
    const __m256i highV = _mm256_set1_epi16(static_cast<short>(probe.high));
    __m256i sumS = _mm256_setzero_si256(), sumSq = _mm256_setzero_si256();
    __m256i atLow = _mm256_setzero_si256(), atHigh = _mm256_setzero_si256();
    int32_t x = 0;
    for (; x + 16 <= width; x += 16) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + x));
        const __m256i s = _mm256_xor_si256(v, flip);
        sumS = _mm256_add_epi32(sumS, _mm256_madd_epi16(s, ones));
        sumSq = AddPairs(sumSq, _mm256_madd_epi16(s, s));
        atLow = _mm256_sub_epi16(atLow, _mm256_cmpeq_epi16(v, lowV));
        atHigh = _mm256_sub_epi16(atHigh, _mm256_cmpeq_epi16(v, highV));
        const __m256i beyond = _mm256_or_si256(_mm256_subs_epu16(lowV, v),
                                               _mm256_subs_epu16(v, highV));
        if (!_mm256_testz_si256(beyond, beyond)) {
            const __m256i none = _mm256_cmpeq_epi16(beyond, _mm256_setzero_si256());
            TallyCandidates(row + x, ~static_cast<uint32_t>(_mm256_movemask_epi8(none)), probe,
                            low, high);
        }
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
    const __m256i flip = _mm256_set1_epi16(static_cast<short>(0x8000));
    const __m256i ones = _mm256_set1_epi16(1);
    __m256i sumS = _mm256_setzero_si256(), sumSq = _mm256_setzero_si256();
    int32_t x = 0;
    for (; x + 16 <= width; x += 16) {
        const __m256i s = _mm256_xor_si256(
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + x)), flip);
        sumS = _mm256_add_epi32(sumS, _mm256_madd_epi16(s, ones));
        sumSq = AddPairs(sumSq, _mm256_madd_epi16(s, s));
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
    const __m256i flip = _mm256_set1_epi16(static_cast<short>(0x8000));
    const __m256i ones = _mm256_set1_epi16(1);
    const __m256i lowS = _mm256_set1_epi16(static_cast<short>(low ^ 0x8000));
    const __m256i highS = _mm256_set1_epi16(static_cast<short>(high ^ 0x8000));
    __m256i sumS = _mm256_setzero_si256(), sumSq = _mm256_setzero_si256();
    __m256i count = _mm256_setzero_si256();
    int32_t x = 0;
    for (; x + 16 <= width; x += 16) {
        const __m256i s = _mm256_xor_si256(
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + x)), flip);
        const __m256i in = _mm256_and_si256(_mm256_cmpgt_epi16(s, lowS), _mm256_cmpgt_epi16(highS, s));
        const __m256i kept = _mm256_and_si256(s, in);
        sumS = _mm256_add_epi32(sumS, _mm256_madd_epi16(kept, ones));
        sumSq = AddPairs(sumSq, _mm256_madd_epi16(kept, kept));
        count = _mm256_sub_epi16(count, in);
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

extern const Kernels kAvx2Kernels = {"avx2", FrameRow, SpanRow, AcceptedRow};

}  // namespace y16index
