/*
 * Sums samples into 64 bits by the path the build and processor allow: AVX2 chosen at run time,
 * SSE2 or NEON as the baseline, or a plain loop. The vector paths gather in 32-bit lanes, empty
 * them into the total before they can wrap, and leave the last few samples to a scalar loop.
 */
#include "read_pass.h"

#include "plain_rows.h"

#if defined(__x86_64__) || defined(_M_X64)
#  include <emmintrin.h>
uint64_t ReadPassAvx2(const uint16_t* samples, int64_t count);
uint64_t PlainReadPassAvx2(const uint16_t* samples, int32_t width, int32_t height);
#elif defined(__aarch64__)
#  include <arm_neon.h>
#endif

uint64_t ReadPass(const uint16_t* samples, int64_t count) {
#if defined(__x86_64__) || defined(_M_X64)
#  if defined(__GNUC__)
    // The check must come before the call, since AVX2 instructions fault on a processor without
    // them.
    if (__builtin_cpu_supports("avx2")) return ReadPassAvx2(samples, count);
#  endif
    uint64_t total = 0;
    int64_t i = 0;
    while (i + 8 <= count) {
        __m128i acc = _mm_setzero_si128();
        const __m128i zero = _mm_setzero_si128();
        // At most 16384 steps a block: each adds two samples to a lane, and 32768 * 65535 =
        // 2147450880 still fits 32 unsigned bits.
        const int64_t end = i + 8 * 16384 <= count ? i + 8 * 16384 : count;
        for (; i + 8 <= end; i += 8) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(samples + i));
            acc = _mm_add_epi32(
                acc, _mm_add_epi32(_mm_unpacklo_epi16(v, zero), _mm_unpackhi_epi16(v, zero)));
        }
        alignas(16) uint32_t lanes[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(lanes), acc);
        for (uint32_t lane : lanes) total += lane;
    }
    for (; i < count; ++i) total += samples[i];
    return total;
#elif defined(__aarch64__)
    uint64_t total = 0;
    int64_t i = 0;
    while (i + 8 <= count) {
        uint32x4_t acc = vdupq_n_u32(0);
        const int64_t end = i + 8 * 16384 <= count ? i + 8 * 16384 : count;
        // Adds neighbouring samples in pairs, so a lane again takes two a step and the same block
        // length holds.
        for (; i + 8 <= end; i += 8) acc = vpadalq_u16(acc, vld1q_u16(samples + i));
        total += vaddlvq_u32(acc);
    }
    for (; i < count; ++i) total += samples[i];
    return total;
#else
    uint64_t total = 0;
    for (int64_t i = 0; i < count; ++i) total += samples[i];
    return total;
#endif
}

uint64_t PlainReadPass(const uint16_t* samples, int32_t width, int32_t height) {
#if (defined(__x86_64__) || defined(_M_X64)) && defined(__GNUC__)
    if (__builtin_cpu_supports("avx2")) return PlainReadPassAvx2(samples, width, height);
#endif
    return SumRowsPlainly(samples, width, height);
}
