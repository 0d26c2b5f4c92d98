// AVX2 forms of the row kernels, 32 samples a step. Built with -mavx2 and
// only called after the processor was seen to support it, so everything
// built here lives in y16index::avx2, apart from any baseline copy: the
// linker can never pick an AVX2 build of a function for baseline code.
//
// madd works on signed 16-bit lanes, so each sample v is taken as
// s = v - 32768 (a flip of the top bit): sum v = sum s + 32768 n and
// sum v^2 = sum s^2 + 65536 sum s + 2^30 n. A pair of squares of s reaches
// 2^31 at most, which a 32-bit lane holds when read as unsigned; each pair
// goes on into 64-bit lanes. A row's sum of s stays within 2^30.
#include <immintrin.h>

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "stats/kernels/kernels.h"

namespace y16index::avx2 {
namespace {
#include "stats/kernels/frame_steps.inc"
#include "stats/kernels/subsample_steps.inc"
#include "stats/kernels/x86/avx2_ops.inc"
#include "stats/kernels/x86/row_kernels.inc"

// Each strip is two vectors; their lanes' extremes are folded to eight, and
// minpos (SSE4.1, which AVX2 implies) finds the least of those, and of their
// complements the greatest.
void StripExtremes(const uint16_t* frame, uint64_t stretch, int64_t strips, uint16_t* least,
                   uint16_t* greatest) {
    static_assert(kProbeStrip == 2 * kLanes, "a strip is two vectors");
    const __m128i ones = _mm_set1_epi16(-1);
    for (int64_t j = 0; j < strips; ++j) {
        const uint16_t* strip = ProbeStripStart(frame, stretch, j);
        const Vec v0 = Load(strip), v1 = Load(strip + kLanes);
        const Vec lo = _mm256_min_epu16(v0, v1), hi = _mm256_max_epu16(v0, v1);
        const __m128i lo8 =
            _mm_min_epu16(_mm256_castsi256_si128(lo), _mm256_extracti128_si256(lo, 1));
        const __m128i hi8 =
            _mm_max_epu16(_mm256_castsi256_si128(hi), _mm256_extracti128_si256(hi, 1));
        least[j] = static_cast<uint16_t>(_mm_cvtsi128_si32(_mm_minpos_epu16(lo8)));
        greatest[j] =
            static_cast<uint16_t>(~_mm_cvtsi128_si32(_mm_minpos_epu16(_mm_xor_si128(hi8, ones))));
    }
}

// Eight samples a step: those beyond the bound are the lanes that the level
// next to it, taken as a ceiling (for the greatest, as a floor), leaves as
// they are, and a shuffle packs them to the front of the vector stored.
int StripsBeyond(const uint16_t* frame, uint64_t stretch, const uint16_t* extremes, int64_t strips,
                 uint16_t bound, bool greatest, uint16_t* out, int room) {
    const auto packEight = [](auto toward, const uint16_t* eight, uint16_t next, uint16_t* at) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(eight));
        const __m128i level = _mm_set1_epi16(static_cast<short>(next));
        const __m128i kept =
            decltype(toward)::value ? _mm_max_epu16(v, level) : _mm_min_epu16(v, level);
        const __m128i beyond = _mm_cmpeq_epi16(kept, v);
        const int lanes = _mm_movemask_epi8(_mm_packs_epi16(beyond, _mm_setzero_si128()));
        const __m128i order =
            _mm_load_si128(reinterpret_cast<const __m128i*>(kCompactLanes.shuffle[lanes]));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(at), _mm_shuffle_epi8(v, order));
        return static_cast<int>(kCompactLanes.count[lanes]);
    };
    return StripsBeyondByEights(frame, stretch, extremes, strips, bound, greatest, out, room,
                                packEight);
}

}  // namespace

extern const Kernels kKernels = [] {
    Kernels k{};
    k.name = "avx2";
    k.frameRows = FrameRows;
    k.blockRows = BlockRows;
    k.blockRowSums = BlockRowSums;
    k.acceptedRow = AcceptedRow;
    k.probeCountRow = ProbeCountRow;
    k.stripExtremes = StripExtremes;
    k.stripsBeyond = StripsBeyond;
    return k;
}();

}  // namespace y16index::avx2
