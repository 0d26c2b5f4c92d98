// The portable forms of the row kernels: the table of processors without a
// SIMD form, and the last samples of a row for every SIMD form.
#include <cstdint>
#include <type_traits>

#include "stats/kernels/kernels.h"

namespace y16index::scalar {
namespace {
#include "stats/kernels/frame_steps.inc"
#include "stats/kernels/subsample_steps.inc"
}  // namespace

// Every sample enters the sums, also those beyond the probes, so nothing tallied is added back at
// the end; `tallied` is there only because TallyCandidates takes it.
RowSums FrameRow(const uint16_t* row, int32_t width, ProbeLevels probe, TailTally* low,
                 TailTally* high, TailSums* tails) {
    uint64_t sum = 0, sumSq = 0;
    TalliedSums tallied{0, 0, 0};  // already in the sums
    for (int32_t x = 0; x < width; ++x) {
        const uint32_t v = row[x];
        sum += v;
        // The 32-bit product cannot wrap: 65535 * 65535 = 4294836225 is below 2^32. Only the
        // running total needs 64 bits.
        sumSq += static_cast<uint64_t>(v * v);
        // A sample equal to a probe level is not tallied. The mask 1 names lane 0 alone, the
        // sample at row + x.
        if (v < probe.low || v > probe.high)
            TallyCandidates(row + x, 1, probe, low, high, tails, &tallied);
    }
    return {sum, sumSq};
}

namespace {

// The sums of FrameRow without the tail tallies, for blocks, which have no probe levels.
RowSums BlockRow(const uint16_t* row, int32_t width) {
    uint64_t sum = 0, sumSq = 0;
    for (int32_t x = 0; x < width; ++x) {
        const uint32_t v = row[x];
        sum += v;
        sumSq += static_cast<uint64_t>(v * v);
    }
    return {sum, sumSq};
}

}  // namespace

// Both bounds are exclusive: with low 10 and high 13, the samples 10, 11, 12, 13 give count 2, sum
// 23, sumSq 265 and odd 1. Bounds with no level between them give all zeros.
AcceptedSums AcceptedRow(const uint16_t* row, int32_t width, int32_t low, int32_t high) {
    uint64_t count = 0, sum = 0, sumSq = 0, odd = 0;
    for (int32_t x = 0; x < width; ++x) {
        const int32_t v = row[x];
        if (low < v && v < high) {
            count += 1;
            sum += static_cast<uint32_t>(v);
            // Squared as unsigned, since the square of a sample above 46340 overflows a signed
            // 32-bit int.
            sumSq += static_cast<uint64_t>(static_cast<uint32_t>(v) * static_cast<uint32_t>(v));
            odd += static_cast<uint32_t>(v) & 1;
        }
    }
    return {count, sum, sumSq, odd};
}

ProbeCounts ProbeCountRow(const uint16_t* row, int32_t width, ProbeLevels probe) {
    uint64_t atLow = 0, atHigh = 0;
    for (int32_t x = 0; x < width; ++x) {
        // Two separate tests, so with equal probe levels a matching sample counts in both.
        atLow += row[x] == probe.low;
        atHigh += row[x] == probe.high;
    }
    return {atLow, atHigh};
}

void StripExtremes(const uint16_t* frame, uint64_t stretch, int64_t strips, uint16_t* least,
                   uint16_t* greatest) {
    for (int64_t j = 0; j < strips; ++j) {
        const uint16_t* strip = ProbeStripStart(frame, stretch, j);
        // Signed after a flip of the top bit: the loops vectorise on SSE2.
        int16_t lo = 32767, hi = -32768;
        for (int i = 0; i < kProbeStrip; ++i) {
            // The flip keeps the order: 0 becomes -32768, 40000 becomes 7232 and 65535 becomes
            // 32767.
            const int16_t s = static_cast<int16_t>(strip[i] ^ 0x8000);
            lo = s < lo ? s : lo;
            hi = s > hi ? s : hi;
        }
        // Flips back; the cast drops the upper bits that sign extension set in a negative value.
        least[j] = static_cast<uint16_t>(lo ^ 0x8000);
        greatest[j] = static_cast<uint16_t>(hi ^ 0x8000);
    }
}

int StripsBeyond(const uint16_t* frame, uint64_t stretch, const uint16_t* extremes, int64_t strips,
                 uint16_t bound, bool greatest, uint16_t* out, int room) {
    // Every sample is written and only those beyond the bound are kept: a
    // branch on each measured slower, though few are kept.
    const auto packStrip = [bound, greatest](const uint16_t* strip, uint16_t* at) {
        // A rejected sample is overwritten by the next one, as n stays put: 12, 7, 15 above a
        // bound of 10 leave 12, 15 and n = 2. Up to kProbeStrip slots from `at` may be written
        // whatever is kept, hence the spare room in `out`.
        int n = 0;
        for (int i = 0; i < kProbeStrip; ++i) {
            const uint16_t v = strip[i];
            at[n] = v;
            n += greatest ? v > bound : v < bound;
        }
        return n;
    };
    return greatest ? GatherStripsBeyond<true>(frame, stretch, extremes, strips, bound, out, room,
                                               packStrip)
                    : GatherStripsBeyond<false>(frame, stretch, extremes, strips, bound, out, room,
                                                packStrip);
}

namespace {

void FrameRows(const uint16_t* rows, int32_t width, int32_t count, ProbeLevels probe,
               bool /*readAhead*/, TailTally* low, TailTally* high, RowSums* out) {
    // One TailSums runs through all rows and starts from what the tallies already hold, so it must
    // be stored back after the last row.
    TailSums tails = TailSumsOf(*low, *high);
    for (int32_t r = 0; r < count; ++r)
        out[r] =
            FrameRow(rows + static_cast<ptrdiff_t>(r) * width, width, probe, low, high, &tails);
    StoreTailSums(tails, low, high);
}

}  // namespace

void BlockRows(const uint16_t* first, int32_t width, int32_t count, ptrdiff_t stride, uint32_t* sum,
               uint64_t* sumSq) {
    for (int32_t r = 0; r < count; ++r) {
        const RowSums sums = BlockRow(first + r * stride, width);
        // The narrowing loses nothing within kMaxRowSamples: 32768 * 65535 = 2147450880, below
        // 2^31.
        sum[r] = static_cast<uint32_t>(sums.sum);
        sumSq[r] = sums.sumSq;
    }
}

void BlockRowSums(const uint16_t* first, int32_t width, int32_t count, ptrdiff_t stride,
                  uint32_t* sum) {
    for (int32_t r = 0; r < count; ++r) {
        const uint16_t* row = first + r * stride;
        // 32 bits suffice under the same row limit as in BlockRows.
        uint32_t rowSum = 0;
        for (int32_t x = 0; x < width; ++x) rowSum += row[x];
        sum[r] = rowSum;
    }
}

extern const Kernels kKernels = [] {
    // Starts with null pointers, so a kernel added to Kernels must be assigned here as well.
    Kernels k{};
    k.name = "scalar";
    k.frameRows = FrameRows;
    k.blockRows = BlockRows;
    k.blockRowSums = BlockRowSums;
    k.acceptedRow = AcceptedRow;
    k.probeCountRow = ProbeCountRow;
    k.stripExtremes = StripExtremes;
    k.stripsBeyond = StripsBeyond;
    return k;
}();

}  // namespace y16index::scalar
