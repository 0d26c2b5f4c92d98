#include "stats/cut_levels.h"

#include <algorithm>
#include <cstddef>

#include "stats/rank.h"

namespace y16index {
namespace {

// The value whose cumulative count, scanning `counts` from `first` in steps of
// `step`, first reaches `rank`; `*before` gets the count of the bins passed.
int32_t ScanToRank(const uint64_t* counts, int32_t first, int32_t step, uint64_t rank,
                   uint64_t* before) {
    uint64_t running = 0;
    for (int32_t bin = first; bin >= 0 && bin < 256; bin += step) {
        if (running + counts[bin] >= rank) {
            *before = running;
            return bin;
        }
        running += counts[bin];
    }
    *before = running;
    return -1;
}

// The cut level when the k most extreme samples of a tail are all far and
// every far one is kept by value (k <= far <= kFarRoom). The selection
// reorders a copy, so the tally stays as the pass left it; out of line, so
// that the copy's 2 KiB of stack are taken only on this path (in the frame
// of every call they made small frames 4 to 9 % slower).
#if defined(_MSC_VER)
__declspec(noinline)
#else
__attribute__((noinline))
#endif
    void CutAmongFar(const TailTally& t, uint64_t k, int32_t direction, int32_t* cut,
                     SampleSums* cutSums) {
    uint16_t values[kFarRoom];
    const int n = static_cast<int>(t.far);
    const int r = static_cast<int>(k);
    if (r < 1 || r > n || n > kFarRoom) return;  // not called so; keeps values[r - 1] in range
    for (int i = 0; i < n; ++i) values[i] = t.farValues[i];
    const uint64_t c = direction < 0 ? RthLeast(values, n, r) : RthGreatest(values, n, r);
    SampleSums beyondCut{0, 0, 0};
    for (int i = 0; i < n; ++i) {
        const uint64_t v = values[i];
        if (direction < 0 ? v <= c : v >= c)
            beyondCut = {beyondCut.count + 1, beyondCut.sum + v, beyondCut.sumSq + v * v};
    }
    *cut = static_cast<int32_t>(c);
    *cutSums = beyondCut;
}

// The cut level of one tail and the sums of the samples at or beyond it
// (the cut ones), from the tally against probe level `probe`. `direction` is
// -1 for the low tail, +1 for the high one. False when the cut level is not
// among what the tally saw exactly (beyond the probe's reach, or inside it).
bool ResolveTail(const TailTally& t, uint64_t atProbe, int32_t probe, int32_t direction, uint64_t k,
                 int32_t* cut, SampleSums* cutSums) {
    // With nothing to cut the cut level is the end of the range, which only a
    // probe at that end tallies apart from the rest.
    if (k == 0 && probe != (direction < 0 ? 0 : 65535)) return false;
    if (k > 0 && t.atEnd >= k) {
        // k or more samples at the end of the range: the cut level is that end.
        const uint64_t end = direction < 0 ? 0 : 65535;
        *cut = static_cast<int32_t>(end);
        *cutSums = {t.atEnd, t.atEnd * end, t.atEnd * end * end};
        return true;
    }
    if (k > 0 && t.far >= k) {
        if (t.far > static_cast<uint64_t>(kFarRoom)) return false;
        CutAmongFar(t, k, direction, cut, cutSums);
        return true;
    }
    if (k > 0 && t.beyond >= k) {
        // The k-th sample from the end is the (beyond - k + 1)-th from the
        // probe; the samples nearer the probe than it are not cut.
        const uint64_t rank = t.beyond - k + 1;
        uint64_t nearer = 0, nearerSum = 0, nearerSq = 0;
        for (int32_t d = 0; d < kFineBins; ++d) {
            const uint64_t value = static_cast<uint64_t>(probe + direction * (d + 1));
            const uint64_t n = BinCount(t.fine, t.fineChunks, d);
            if (nearer + n >= rank) {
                *cut = static_cast<int32_t>(value);
                *cutSums = {t.beyond - nearer, t.sum - nearerSum, t.sumSq - nearerSq};
                return true;
            }
            nearer += n;
            nearerSum += n * value;
            nearerSq += n * value * value;
        }
        return false;
    }
    if (t.beyond + atProbe < k) return false;
    const uint64_t p = static_cast<uint64_t>(probe);
    *cut = probe;
    *cutSums = {t.beyond + atProbe, t.sum + atProbe * p, t.sumSq + atProbe * p * p};
    return true;
}

// When the k-th sample from the end of a tail is among its far samples, and
// they are too many to have been kept by value: the coarse bin that holds it
// (bins count from the probe, in kCoarseStep levels). 0 otherwise, since bin
// 0 is never far.
int32_t FarBinOfCut(const TailTally& t, uint64_t k) {
    if (k == 0 || t.far < k || t.atEnd >= k || t.far <= static_cast<uint64_t>(kFarRoom)) return 0;
    uint64_t running = 0;
    for (int32_t bin = kCoarseBins - 1; bin > 0; --bin) {
        running += BinCount(t.coarse, t.coarseChunks, bin);
        if (running >= k) return bin;
    }
    return 0;
}

// Levels just beyond a probe whose samples tell how dense the tail is there.
constexpr int32_t kNearLevels = 32;
// How many times the density's estimate a probe moves in: a tail grows
// denser toward the middle, so three times is most often enough.
constexpr uint64_t kInwardMargin = 3;

// How far inward a probe that held fewer than k samples at or beyond it must
// move to take in `need` more, from the density of samples at it and in the
// kNearLevels levels just beyond it. Never past halfway to the frame's mean,
// nor more than kFineBins - 1 levels: the cut level then lies in the next
// tally's fine bins whenever the step was enough, and when it was not, that
// tally's samples near the new probe tell the next step.
uint32_t InwardStep(const TailTally& t, uint64_t atProbe, uint64_t need, uint32_t halfway) {
    const uint32_t most = std::min<uint32_t>(halfway, kFineBins - 1);
    uint64_t near = atProbe;
    for (int32_t d = 0; d < kNearLevels; ++d) near += BinCount(t.fine, t.fineChunks, d);
    if (near == 0) return most;
    const uint64_t step = kInwardMargin * need * (kNearLevels + 1) / near + 1;
    return step < most ? static_cast<uint32_t>(step) : most;
}

// The samples at each probe level without reading the frame, when every
// sample from one probe level to the other lies at one of them (flat frames,
// frames of two values): with m such samples, their sum s and sum of squares
// q, sum (v - low)(high - v) = (low + high) s - q - low high m is 0 exactly
// then. Each term lies in [0, 2^30] and m below 2^31, so the modular 64-bit
// value is the exact one.
bool ProbeCountsOfSums(const FrameSums& sums, ProbeLevels probe, uint64_t count, ProbeCounts* at) {
    const uint64_t m = count - sums.low.beyond - sums.high.beyond;
    const uint64_t s = sums.sum - sums.low.sum - sums.high.sum;
    const uint64_t q = sums.sumSq - sums.low.sumSq - sums.high.sumSq;
    const uint64_t low = probe.low, high = probe.high;
    if ((low + high) * s - q - low * high * m != 0) return false;
    if (high == low) {
        *at = {m, m};
        return true;
    }
    const uint64_t atHigh = (s - low * m) / (high - low);
    *at = {m - atHigh, atHigh};
    return true;
}

// Count, sum and sum of squares of the samples strictly between the cuts.
SampleSums SumAccepted(const uint16_t* frame, int32_t width, int32_t height, CutLevels cut,
                       const Kernels& kernels) {
    SampleSums total{0, 0, 0};
    for (int32_t r = 0; r < height; ++r) {
        const AcceptedSums a = kernels.acceptedRow(frame + static_cast<ptrdiff_t>(r) * width, width,
                                                   cut.low, cut.high);
        total.count += a.count;
        total.sum += a.sum;
        total.sumSq += a.sumSq;
    }
    return total;
}

// A cut level beyond the fine bins: probe again from the coarse bin that
// holds it, so that the next pass tallies it in fine bins. A probe with fewer
// than k samples at or beyond it lay inside its cut level: probe again
// further in, by what the density of samples around the probe says the
// missing ones need. Either pass costs far less than finding the cut levels
// from nothing. Returns `probe` itself when neither applies.
ProbeLevels RetryProbe(const FrameSums& sums, ProbeLevels probe, ProbeCounts at, uint64_t count,
                       uint64_t k) {
    const int32_t lowStep = FarBinOfCut(sums.low, k), highStep = FarBinOfCut(sums.high, k);
    const uint64_t mean = sums.sum / count;
    const uint32_t centre =
        static_cast<uint32_t>(std::clamp<uint64_t>(mean, probe.low, probe.high));
    ProbeLevels next = probe;
    if (lowStep > 0) next.low = static_cast<uint16_t>(probe.low - lowStep * kCoarseStep);
    else if (sums.low.beyond + at.atLow < k)
        next.low = static_cast<uint16_t>(probe.low + InwardStep(sums.low, at.atLow,
                                                                k - sums.low.beyond - at.atLow,
                                                                (centre - probe.low + 1) / 2));
    if (highStep > 0) next.high = static_cast<uint16_t>(probe.high + highStep * kCoarseStep);
    else if (sums.high.beyond + at.atHigh < k)
        next.high = static_cast<uint16_t>(probe.high - InwardStep(sums.high, at.atHigh,
                                                                  k - sums.high.beyond - at.atHigh,
                                                                  (probe.high - centre + 1) / 2));
    return next;
}

}  // namespace

// A radix select in two passes with 256-bin 64-bit counters: the high byte
// first, then the low byte inside the one high-byte bin that holds each cut.
// Exact for frames of any size, and it keeps the stack small.
CutLevels FindCutLevels(const uint16_t* frame, int64_t count) {
    const uint64_t k = static_cast<uint64_t>(CutCount(count));
    if (k == 0) return {0, 65535};

    // The high-byte counts are done with once both bins are known, so their
    // room serves again for the low cut's low bytes.
    uint64_t counts[256] = {};
    for (int64_t i = 0; i < count; ++i) ++counts[frame[i] >> 8];

    uint64_t belowLow = 0, aboveHigh = 0;
    const int32_t lowBin = ScanToRank(counts, 0, +1, k, &belowLow);
    const int32_t highBin = ScanToRank(counts, 255, -1, k, &aboveHigh);

    uint64_t* fineLow = counts;
    std::fill(fineLow, fineLow + 256, uint64_t{0});
    uint64_t fineHigh[256] = {};
    for (int64_t i = 0; i < count; ++i) {
        const uint16_t v = frame[i];
        if ((v >> 8) == lowBin) ++fineLow[v & 0xFF];
        if ((v >> 8) == highBin) ++fineHigh[v & 0xFF];
    }
    uint64_t unused = 0;
    const int32_t lowByte = ScanToRank(fineLow, 0, +1, k - belowLow, &unused);
    const int32_t highByte = ScanToRank(fineHigh, 255, -1, k - aboveHigh, &unused);
    return {lowByte < 0 ? 0 : lowBin * 256 + lowByte, highByte < 0 ? 0 : highBin * 256 + highByte};
}

CutPlan PlanCutLevels(const FrameSums& sums, ProbeLevels probe, const uint16_t* frame,
                      int32_t width, int32_t height, const Kernels& kernels, bool mayRetry) {
    const uint64_t count = static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
    const uint64_t k = static_cast<uint64_t>(CutCount(static_cast<int64_t>(count)));
    // The samples at the probe levels are counted only when a cut level may
    // be a probe level: when fewer than k samples lie beyond it.
    ProbeCounts at{0, 0};
    if ((k == 0 || sums.low.beyond < k || sums.high.beyond < k) &&
        !ProbeCountsOfSums(sums, probe, count, &at)) {
        for (int32_t r = 0; r < height; ++r) {
            const ProbeCounts row =
                kernels.probeCountRow(frame + static_cast<ptrdiff_t>(r) * width, width, probe);
            at.atLow += row.atLow;
            at.atHigh += row.atHigh;
        }
    }
    CutPlan plan{};
    if (mayRetry && k > 0) {
        const ProbeLevels next = RetryProbe(sums, probe, at, count, k);
        if (next.low != probe.low || next.high != probe.high) {
            plan.found = false;
            plan.retry = next;
            return plan;
        }
    }
    plan.found = true;
    TrimmedFrame& trimmed = plan.trimmed;
    SampleSums lowCut{0, 0, 0}, highCut{0, 0, 0};
    if (ResolveTail(sums.low, at.atLow, probe.low, -1, k, &trimmed.cut.low, &lowCut) &&
        ResolveTail(sums.high, at.atHigh, probe.high, +1, k, &trimmed.cut.high, &highCut)) {
        trimmed.accepted = trimmed.cut.low >= trimmed.cut.high
                               ? SampleSums{0, 0, 0}
                               : SampleSums{count - lowCut.count - highCut.count,
                                            sums.sum - lowCut.sum - highCut.sum,
                                            sums.sumSq - lowCut.sumSq - highCut.sumSq};
    } else {
        trimmed.cut = FindCutLevels(frame, static_cast<int64_t>(count));
        trimmed.accepted = SumAccepted(frame, width, height, trimmed.cut, kernels);
    }
    return plan;
}

TrimmedFrame TrimFrame(const uint16_t* frame, int32_t width, int32_t height, ProbeLevels probe,
                       const Kernels& kernels, RowStore* store, FrameSums* sums) {
    for (int passes = 0;; ++passes) {
        const CutPlan plan =
            PlanCutLevels(*sums, probe, frame, width, height, kernels, passes < kMaxProbeRetries);
        if (plan.found) return plan.trimmed;
        probe = plan.retry;
        RunFramePass(frame, width, height, probe, kernels, store, sums);
    }
}

}  // namespace y16index
