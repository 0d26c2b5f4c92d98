// The read passes with AVX2, built with -mavx2 alone.
#include <immintrin.h>

#include <cstdint>

#include "plain_rows.h"

// 16 samples a step.
uint64_t ReadPassAvx2(const uint16_t* samples, int64_t count) {
    const __m256i ones = _mm256_set1_epi16(1);
    // The multiply-add takes signed 16-bit values, so flipping the top bit turns a sample s into s
    // - 32768: 0 becomes -32768 and 65535 becomes 32767.
    const __m256i flip = _mm256_set1_epi16(static_cast<short>(0x8000));
    int64_t total = 0, i = 0;
    while (i + 16 <= count) {
        // Two accumulators, and a flush before 32-bit lanes could wrap.
        __m256i acc0 = _mm256_setzero_si256(), acc1 = _mm256_setzero_si256();
        // 8192 steps, each a pair of at most 65536 in magnitude, give 2^29 a lane, and 2^30 once
        // the two accumulators are added.
        const int64_t end = i + 32 * 8192 <= count ? i + 32 * 8192 : count;
        for (; i + 32 <= end; i += 32) {
            const __m256i v0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(samples + i));
            const __m256i v1 =
                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(samples + i + 16));
            acc0 = _mm256_add_epi32(acc0, _mm256_madd_epi16(_mm256_xor_si256(v0, flip), ones));
            acc1 = _mm256_add_epi32(acc1, _mm256_madd_epi16(_mm256_xor_si256(v1, flip), ones));
        }
        alignas(32) int32_t lanes[8];
        _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), _mm256_add_epi32(acc0, acc1));
        for (int32_t lane : lanes) total += lane;
        // With 16 to 31 samples left the outer condition still holds but the inner loop cannot
        // step, so without this break the loop would not end.
        if (i + 32 > count) break;
    }
    int64_t rest = 0;
    const int64_t done = i;
    for (; i < count; ++i) rest += samples[i];
    // Gives back the 32768 taken from each vector sample; the tail was added unflipped. For 32
    // samples of 5: -1048416 + 1048576 = 160.
    return static_cast<uint64_t>(total + 32768 * done + rest);
}

uint64_t PlainReadPassAvx2(const uint16_t* samples, int32_t width, int32_t height) {
    return SumRowsPlainly(samples, width, height);
}
