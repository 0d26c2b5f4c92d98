#include "stats/non_uniformity.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <cstddef>
#include <limits>

#include "stats/rounded_sum.h"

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

// The r-th least of n values (1 <= r <= n), reordering them.
uint16_t RthLeast(uint16_t* values, int n, int r) {
    std::nth_element(values, values + (r - 1), values + n);
    return values[r - 1];
}

// The r-th greatest.
uint16_t RthGreatest(uint16_t* values, int n, int r) {
    std::nth_element(values, values + (r - 1), values + n, std::greater<uint16_t>());
    return values[r - 1];
}

// Count, sum and sum of squares of a set of samples.
struct Sums {
    uint64_t count, sum, sumSq;
};

// The cut level of one tail and the sums of the samples at or beyond it
// (the cut ones), from the tally against probe level `probe`. `direction` is
// -1 for the low tail, +1 for the high one. False when the cut level is not
// among what the tally saw exactly (beyond the probe's reach, or inside it).
// The far samples kept by value are reordered.
bool ResolveTail(TailTally& t, uint64_t atProbe, int32_t probe, int32_t direction,
                 uint64_t k, int32_t* cut, Sums* cutSums) {
    if (k > 0 && t.atEnd >= k) {
        // k or more samples at the end of the range: the cut level is that end.
        const uint64_t end = direction < 0 ? 0 : 65535;
        *cut = static_cast<int32_t>(end);
        *cutSums = {t.atEnd, t.atEnd * end, t.atEnd * end * end};
        return true;
    }
    if (k > 0 && t.far >= k) {
        if (t.far > static_cast<uint64_t>(kFarRoom)) return false;
        // The k most extreme samples are all far, and every far one is kept.
        uint16_t* values = t.farValues;
        const int n = static_cast<int>(t.far);
        const int r = static_cast<int>(k);
        const uint64_t c = direction < 0 ? RthLeast(values, n, r) : RthGreatest(values, n, r);
        Sums beyondCut{0, 0, 0};
        for (int i = 0; i < n; ++i) {
            const uint64_t v = values[i];
            if (direction < 0 ? v <= c : v >= c) beyondCut = {beyondCut.count + 1, beyondCut.sum + v,
                                                              beyondCut.sumSq + v * v};
        }
        *cut = static_cast<int32_t>(c);
        *cutSums = beyondCut;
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

// How far inward a probe that held fewer than k samples at or beyond it must
// move to take in `need` more, from the density of samples at it and in the
// kNearLevels levels just beyond it: a tail grows denser toward the middle,
// so three times that estimate is most often enough. Never past halfway to
// the frame's mean, nor more than kFineBins - 1 levels: the cut level then
// lies in the next tally's fine bins whenever the step was enough, and when
// it was not, that tally's samples near the new probe tell the next step.
uint32_t InwardStep(const TailTally& t, uint64_t atProbe, uint64_t need, uint32_t halfway) {
    constexpr int32_t kNearLevels = 32;
    const uint32_t most = std::min<uint32_t>(halfway, kFineBins - 1);
    uint64_t near = atProbe;
    for (int32_t d = 0; d < kNearLevels; ++d) near += BinCount(t.fine, t.fineChunks, d);
    if (near == 0) return most;
    const uint64_t step = 3 * need * (kNearLevels + 1) / near + 1;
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
Sums AcceptedOfFrame(const uint16_t* frame, int32_t width, int32_t height, CutLevels cut,
                     const Kernels& kernels) {
    Sums total{0, 0, 0};
    for (int32_t r = 0; r < height; ++r) {
        const AcceptedSums a = kernels.acceptedRow(frame + static_cast<ptrdiff_t>(r) * width,
                                                   width, cut.low, cut.high);
        total.count += a.count;
        total.sum += a.sum;
        total.sumSq += a.sumSq;
    }
    return total;
}

// sum (v - centre)^2 over `count` samples from their sum and sum of squares:
// sumSq - centre (2 sum - count centre), exact in 64-bit modular arithmetic
// as the result lies in [0, 2^64).
uint64_t SquaresAbout(uint64_t count, uint64_t sum, uint64_t sumSq, uint64_t centre) {
    return sumSq - centre * (2 * sum - count * centre);
}

// The same over a row's accepted samples.
uint64_t RowSquares(const AcceptedSums& a, int64_t mean) {
    return SquaresAbout(a.count, a.sum, a.sumSq, static_cast<uint64_t>(mean));
}

// The double sum of (v - mean)^2 over the accepted samples in frame order,
// for when its exact value `total` passes 2^53. Up to the row where the exact
// running sum would pass 2^53 every partial double sum is exact, so that part
// is the exact integer; from there on rounding depends on the order. That row
// is found from the end, where the exact sums of the last rows tell how far
// back it lies. From it on, each row's adds are emulated in integers: whole
// rows at once from their exact sums where the rounding allows that, else
// sample by sample.
double OrderedTrimmedSq(const uint16_t* frame, int32_t width, int32_t height, CutLevels cut,
                        int64_t mean, uint64_t total, const Kernels& kernels) {
    const uint64_t limit = uint64_t{1} << 53;
    uint64_t prefix = total;  // the exact sum over the rows before row r
    int32_t r = height;
    while (prefix > limit) {
        --r;
        const AcceptedSums a = kernels.acceptedRow(frame + static_cast<ptrdiff_t>(r) * width,
                                                   width, cut.low, cut.high);
        prefix -= RowSquares(a, mean);
    }
    uint64_t sq = prefix;
    for (; r < height; ++r) {
        const uint16_t* row = frame + static_cast<ptrdiff_t>(r) * width;
        const AcceptedSums a = kernels.acceptedRow(row, width, cut.low, cut.high);
        // v - mean is odd where v and the mean differ in parity.
        const uint64_t odd = (mean & 1) != 0 ? a.count - a.odd : a.odd;
        if (AddSquaresInOrder(sq, RowSquares(a, mean), odd, &sq)) continue;
        for (int32_t x = 0; x < width; ++x) {
            const int32_t v = row[x];
            if (cut.low < v && v < cut.high) {
                const int64_t d = v - mean;
                sq = RoundedAdd(sq, static_cast<uint64_t>(d * d));
            }
        }
    }
    return static_cast<double>(sq);  // a double's value, so exact
}

// The figure from the accepted samples' exact sums.
double TrimmedFigure(Sums accepted, const uint16_t* frame, int32_t width, int32_t height,
                     CutLevels cut, const Kernels& kernels) {
    if (accepted.count == 0) return std::numeric_limits<double>::quiet_NaN();
    const uint64_t n = accepted.count;
    const uint64_t mean = accepted.sum / n;
    const uint64_t sq = SquaresAbout(n, accepted.sum, accepted.sumSq, mean);
    const double sqSum = sq <= (uint64_t{1} << 53)
                             ? static_cast<double>(sq)
                             : OrderedTrimmedSq(frame, width, height, cut,
                                                static_cast<int64_t>(mean), sq, kernels);
    const double trimmedMean = static_cast<double>(mean);
    return std::sqrt(sqSum / static_cast<double>(n)) / trimmedMean;
}

}  // namespace

// A radix select in two passes with 256-bin 64-bit counters: the high byte
// first, then the low byte inside the one high-byte bin that holds each cut.
// Exact for frames of any size, and it keeps the stack small.
CutLevels FindCutLevels(const uint16_t* frame, int64_t count) {
    const uint64_t k = static_cast<uint64_t>(count / 1000);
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
    return {lowByte < 0 ? 0 : lowBin * 256 + lowByte,
            highByte < 0 ? 0 : highBin * 256 + highByte};
}

double NonUniformity(const uint16_t* frame, int32_t width, int32_t height) {
    const int64_t count = static_cast<int64_t>(width) * height;
    const CutLevels cut = FindCutLevels(frame, count);

    int64_t sum = 0, n = 0;
    for (int64_t i = 0; i < count; ++i) {
        const int32_t v = frame[i];
        if (cut.low < v && v < cut.high) {
            sum += v;
            ++n;
        }
    }
    if (n == 0) return std::numeric_limits<double>::quiet_NaN();
    const double trimmedMean = static_cast<double>(sum / n);

    double sq = 0.0;
    for (int64_t i = 0; i < count; ++i) {
        const int32_t v = frame[i];
        if (cut.low < v && v < cut.high) {
            const double d = static_cast<double>(v) - trimmedMean;
            sq = sq + d * d;
        }
    }
    return std::sqrt(sq / static_cast<double>(n)) / trimmedMean;
}

namespace {

// The r-th least sample (or with `greatest`, the r-th greatest) of the runs
// whose extreme lies at or beyond `bound`, the r-th extreme of the runs'
// extremes: r runs hold a sample at or beyond it, so the r most extreme
// samples are all there. Only the samples strictly beyond the bound are
// gathered: with fewer than r of them the bound is the r-th. Samples that tie
// at the bound (a flat frame, one of only 0 and 65535) then cost no
// selection; gathering them made such small frames twice as slow as others.
// Should too many lie beyond, `bound` serves.
uint16_t RthOfRuns(const uint16_t* frame, uint64_t stretch, const uint16_t* extremes,
                   int64_t runs, int r, uint16_t bound, bool greatest, const Kernels& kernels) {
    constexpr int kRoom = 1024;
    uint16_t found[kRoom + kProbeRun];
    const int n = kernels.runsBeyond(frame, stretch, extremes, runs, bound, greatest, found, kRoom);
    if (n < r || n > kRoom) return bound;
    return greatest ? RthGreatest(found, n, r) : RthLeast(found, n, r);
}

}  // namespace

ProbeLevels ChooseProbeLevels(const uint16_t* frame, int64_t count, const Kernels& kernels) {
    const int64_t k = count / 1000;
    if (k == 0) return {0, 65535};
    // A subsample of m samples holds about m / 1000 samples beyond a cut
    // level; its r-th extremes, r a few deviations above that, are the probes.
    // Each sample beyond a probe costs the frame pass a little, and so does
    // each sample of the subsample: near 10 sqrt(count) samples balance them
    // (neighbouring samples are alike, so a sample beyond is dearer than the
    // count alone suggests).
    // It is read in runs of 32 neighbours: whole cache lines, many columns
    // (columns of a sensor differ in level).
    constexpr int kRun = kProbeRun, kMaxRuns = 1024, kMaxRank = 64;
    int64_t runs = static_cast<int64_t>(0.33 * std::sqrt(static_cast<double>(count)));
    // Small frames: a dozen runs give loose probes, so take up to kMinRuns
    // runs while they read at most a quarter of the frame. More runs than
    // that cost more than the samples beyond the probes they spare (at
    // 160x120, 128 runs took 12 % longer than 45).
    constexpr int64_t kMinRuns = 40;
    if (runs < kMinRuns) runs = std::min(kMinRuns, count / (4 * kRun));
    if (runs < 2) runs = 2;  // 1,000 samples or more: stretches of 500 at least
    if (runs > kMaxRuns) runs = kMaxRuns;
    const double expected = static_cast<double>(k) * static_cast<double>(runs * kRun) /
                            static_cast<double>(count);
    int64_t rank = static_cast<int64_t>(expected + 2.5 * std::sqrt(expected) + 2.0);
    if (rank > runs / 2) rank = runs / 2;
    if (rank > kMaxRank) rank = kMaxRank;
    const int r = static_cast<int>(rank);  // 1 <= r <= runs / 2

    uint16_t runLeast[kMaxRuns], runGreatest[kMaxRuns];
    const uint64_t stretch = static_cast<uint64_t>(count / runs);
    kernels.runExtremes(frame, stretch, runs, runLeast, runGreatest);
    uint16_t extremes[kMaxRuns];
    std::copy(runLeast, runLeast + runs, extremes);
    const uint16_t lowBound = RthLeast(extremes, static_cast<int>(runs), r);
    std::copy(runGreatest, runGreatest + runs, extremes);
    const uint16_t highBound = RthGreatest(extremes, static_cast<int>(runs), r);
    return {RthOfRuns(frame, stretch, runLeast, runs, r, lowBound, false, kernels),
            RthOfRuns(frame, stretch, runGreatest, runs, r, highBound, true, kernels)};
}

bool NonUniformityOfFrame(FrameSums& sums, ProbeLevels probe, const uint16_t* frame,
                          int32_t width, int32_t height, const Kernels& kernels, double* figure,
                          ProbeLevels* retry) {
    const uint64_t count = static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
    const uint64_t k = count / 1000;
    // The samples at the probe levels are counted only when a cut level may
    // be a probe level: when fewer than k samples lie beyond it.
    ProbeCounts at{0, 0};
    if ((k == 0 || sums.low.beyond < k || sums.high.beyond < k) &&
        !ProbeCountsOfSums(sums, probe, count, &at)) {
        for (int32_t r = 0; r < height; ++r) {
            const ProbeCounts row = kernels.probeCountRow(
                frame + static_cast<ptrdiff_t>(r) * width, width, probe);
            at.atLow += row.atLow;
            at.atHigh += row.atHigh;
        }
    }
    if (retry != nullptr && k > 0) {
        // A cut level beyond the fine bins: probe again from the coarse bin
        // that holds it, so that the next pass tallies it in fine bins. A
        // probe with fewer than k samples at or beyond it lay inside its cut
        // level: probe again further in, by what the density of samples
        // around the probe says the missing ones need. Either pass costs far
        // less than finding the cut levels from nothing.
        const int32_t lowStep = FarBinOfCut(sums.low, k), highStep = FarBinOfCut(sums.high, k);
        const uint64_t mean = sums.sum / count;
        const uint32_t centre = static_cast<uint32_t>(
            std::clamp<uint64_t>(mean, probe.low, probe.high));
        ProbeLevels next = probe;
        if (lowStep > 0) next.low = static_cast<uint16_t>(probe.low - lowStep * kCoarseStep);
        else if (sums.low.beyond + at.atLow < k)
            next.low = static_cast<uint16_t>(
                probe.low + InwardStep(sums.low, at.atLow, k - sums.low.beyond - at.atLow,
                                       (centre - probe.low + 1) / 2));
        if (highStep > 0) next.high = static_cast<uint16_t>(probe.high + highStep * kCoarseStep);
        else if (sums.high.beyond + at.atHigh < k)
            next.high = static_cast<uint16_t>(
                probe.high - InwardStep(sums.high, at.atHigh, k - sums.high.beyond - at.atHigh,
                                        (probe.high - centre + 1) / 2));
        if (next.low != probe.low || next.high != probe.high) {
            *retry = next;
            return false;
        }
    }
    CutLevels cut{0, 0};
    Sums lowCut{0, 0, 0}, highCut{0, 0, 0};
    Sums accepted;
    if (ResolveTail(sums.low, at.atLow, probe.low, -1, k, &cut.low, &lowCut) &&
        ResolveTail(sums.high, at.atHigh, probe.high, +1, k, &cut.high, &highCut)) {
        if (cut.low >= cut.high) {
            *figure = std::numeric_limits<double>::quiet_NaN();
            return true;
        }
        accepted = {count - lowCut.count - highCut.count, sums.sum - lowCut.sum - highCut.sum,
                    sums.sumSq - lowCut.sumSq - highCut.sumSq};
    } else {
        cut = FindCutLevels(frame, static_cast<int64_t>(count));
        accepted = AcceptedOfFrame(frame, width, height, cut, kernels);
    }
    *figure = TrimmedFigure(accepted, frame, width, height, cut, kernels);
    return true;
}

}  // namespace y16index
