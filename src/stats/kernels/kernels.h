// The row kernels: everything the figures need from the samples is gathered
// row by row by the few functions of a Kernels table, written once in
// portable C++ (scalar/) and again for each instruction set (x86/, neon/).
// Every form returns the same exact integers, so the figures do not depend
// on which one ran.
#pragma once
#include <cstddef>
#include <cstdint>

#include "stats/kernels/tally.h"

namespace y16index {

// The longest row the kernels take: a row's sum of 65535s then stays below
// 2^31, and its distances in the 16-bit lanes of the narrow form within
// their bounds.
constexpr int32_t kMaxRowSamples = 32768;
// The most rows of a frame within the documented limits, where the kernels
// serve; taller or wider frames, or 2^31 samples and more, take the plain forms.
constexpr int32_t kMaxRows = 32768;

// Rows a caller hands the multi-row kernels at a time.
constexpr int32_t kRowBatch = 64;

// Exact sums of one row (or row segment) of at most kMaxRowSamples samples.
struct RowSums {
    uint64_t sum;    // sum of v
    uint64_t sumSq;  // sum of v * v
};

// Samples strictly between `low` and `high`.
struct AcceptedSums {
    uint64_t count;
    uint64_t sum;
    uint64_t sumSq;
    uint64_t odd;  // of them, those of odd value
};

// Samples equal to each probe level.
struct ProbeCounts {
    uint64_t atLow;
    uint64_t atHigh;
};

// The probe levels' subsample: strips of kProbeStrip neighbouring samples, one
// in each stretch of the frame (ProbeStripStart in subsample_steps.inc).
constexpr int kProbeStrip = 32;

// Probe levels less than kNarrowSpan apart let the frame kernels sum each
// sample as its distance d from a probe, d < 2^14, whose squares add up in
// 32-bit lanes.
constexpr uint32_t kNarrowSpan = 16384;

// One instruction set's kernels. Each takes rows of 1..kMaxRowSamples samples.
struct Kernels {
    const char* name;
    // Sums of `count` rows back to back, into out[0..count), plus the tail
    // tallies against `probe`. Many rows a call: rows are often short.
    // `readAhead`: the frame is too large to stay in the caches, and the
    // kernel may prefetch the samples it reads next.
    void (*frameRows)(const uint16_t* rows, int32_t width, int32_t count, ProbeLevels probe,
                      bool readAhead, TailTally* low, TailTally* high, RowSums* out);
    // Sums of `count` rows of a block, each `stride` samples after the last:
    // row r's sum to sum[r], its sum of squares to sumSq[r].
    void (*blockRows)(const uint16_t* first, int32_t width, int32_t count, ptrdiff_t stride,
                      uint32_t* sum, uint64_t* sumSq);
    // The same without the squares, for rows of which only the level counts.
    void (*blockRowSums)(const uint16_t* first, int32_t width, int32_t count, ptrdiff_t stride,
                         uint32_t* sum);
    // `low` and `high` are sample values, 0..65535.
    AcceptedSums (*acceptedRow)(const uint16_t* row, int32_t width, int32_t low, int32_t high);
    ProbeCounts (*probeCountRow)(const uint16_t* row, int32_t width, ProbeLevels probe);
    // The least and the greatest sample of each of the first `strips` strips
    // of the subsample, into least[j] and greatest[j].
    void (*stripExtremes)(const uint16_t* frame, uint64_t stretch, int64_t strips, uint16_t* least,
                          uint16_t* greatest);
    // The samples strictly beyond `bound` (below it, or with `greatest` above
    // it) of the strips of the subsample whose extreme, extremes[j], lies
    // beyond it, into out in strip order; returns their count. Stops after the
    // strip that takes the count past `room`: out holds room + kProbeStrip.
    int (*stripsBeyond)(const uint16_t* frame, uint64_t stretch, const uint16_t* extremes,
                        int64_t strips, uint16_t bound, bool greatest, uint16_t* out, int room);
};

// The portable forms; the SIMD forms take a row's last samples with them too.
namespace scalar {
extern const Kernels kKernels;
RowSums FrameRow(const uint16_t* row, int32_t width, ProbeLevels probe, TailTally* low,
                 TailTally* high, TailSums* tails);
AcceptedSums AcceptedRow(const uint16_t* row, int32_t width, int32_t low, int32_t high);
ProbeCounts ProbeCountRow(const uint16_t* row, int32_t width, ProbeLevels probe);
void StripExtremes(const uint16_t* frame, uint64_t stretch, int64_t strips, uint16_t* least,
                   uint16_t* greatest);
int StripsBeyond(const uint16_t* frame, uint64_t stretch, const uint16_t* extremes, int64_t strips,
                 uint16_t bound, bool greatest, uint16_t* out, int room);
void BlockRows(const uint16_t* first, int32_t width, int32_t count, ptrdiff_t stride, uint32_t* sum,
               uint64_t* sumSq);
void BlockRowSums(const uint16_t* first, int32_t width, int32_t count, ptrdiff_t stride,
                  uint32_t* sum);
}  // namespace scalar

// The tables of the other instruction sets, each in its own namespace, with
// what dispatch must check before it may call one.
enum class Needs { Nothing, Avx2 };
struct KernelsEntry {
    const Kernels* kernels;
    Needs needs;
};

// 32-bit x86 builds take SSE2 as their baseline too: the figures need its
// IEEE doubles, so the build asks for it everywhere.
#if defined(__x86_64__) || defined(_M_X64) || defined(__i386__) || defined(_M_IX86)
#  define Y16INDEX_X86 1
#endif

#if defined(Y16INDEX_X86)
namespace sse2 {
extern const Kernels kKernels;
}
namespace avx2 {
extern const Kernels kKernels;
}
#elif defined(__aarch64__)
namespace neon {
extern const Kernels kKernels;
}
#elif defined(Y16INDEX_WASM_SIMD)
namespace sse2 {
extern const Kernels kKernels;
}  // namespace sse2
#endif

// Every table of this build, the portable one first and each after those it
// outruns: dispatch takes the last one the processor runs.
inline constexpr KernelsEntry kBuiltKernels[] = {
    {&scalar::kKernels, Needs::Nothing},
#if defined(Y16INDEX_X86)
    {&sse2::kKernels, Needs::Nothing},
    {&avx2::kKernels, Needs::Avx2},
#elif defined(__aarch64__)
    {&neon::kKernels, Needs::Nothing},
#elif defined(Y16INDEX_WASM_SIMD)
    {&sse2::kKernels, Needs::Nothing},
#endif
};

}  // namespace y16index
