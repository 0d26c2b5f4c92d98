#include "stats/probe_levels.h"

#include <algorithm>
#include <cmath>

#include "stats/cut_levels.h"
#include "stats/rank.h"

namespace y16index {
namespace {

// Strips of the subsample a root sample: 0.33 sqrt(count) strips of 32 read
// about 10 sqrt(count) samples, where the cost of the subsample balances that
// of the samples beyond the probes in the frame pass.
constexpr double kStripsPerRootSample = 0.33;
// Deviations past the expected count of subsample samples beyond a cut level
// at which the probe is taken: then the cut level most often lies between the
// probe and the end of the range, and a probe that misses it costs another
// frame pass.
constexpr double kRankDeviations = 2.5;
// Bounds that keep the subsample's arrays small on the stack (2 KiB each).
constexpr int kMaxStrips = 1024, kMaxRank = 64;
// Fewest strips a small frame takes while they read at most a quarter of it.
constexpr int64_t kMinStrips = 40;
// Room for the samples beyond a bound that RthOfStrips selects among.
constexpr int kGatherRoom = 1024;

// The r-th least sample (or with `greatest`, the r-th greatest) of the strips
// whose extreme lies at or beyond `bound`, the r-th extreme of the strips'
// extremes: r strips hold a sample at or beyond it, so the r most extreme
// samples are all there. Only the samples strictly beyond the bound are
// gathered: with fewer than r of them the bound is the r-th. Samples that tie
// at the bound (a flat frame, one of only 0 and 65535) then cost no
// selection; gathering them made such small frames twice as slow as others.
// Should too many lie beyond, `bound` serves.
uint16_t RthOfStrips(const uint16_t* frame, uint64_t stretch, const uint16_t* extremes,
                     int64_t strips, int r, uint16_t bound, bool greatest, const Kernels& kernels) {
    uint16_t found[kGatherRoom + kProbeStrip];
    const int n =
        kernels.stripsBeyond(frame, stretch, extremes, strips, bound, greatest, found, kGatherRoom);
    if (n < r || n > kGatherRoom) return bound;
    return greatest ? RthGreatest(found, n, r) : RthLeast(found, n, r);
}

}  // namespace

ProbeLevels ChooseProbeLevels(const uint16_t* frame, int64_t count, const Kernels& kernels) {
    const int64_t k = CutCount(count);
    if (k == 0) return {0, 65535};
    // A subsample of m samples holds about m / 1000 samples beyond a cut
    // level; its r-th extremes, r a few deviations above that, are the probes.
    // Each sample beyond a probe costs the frame pass a little, and so does
    // each sample of the subsample: near 10 sqrt(count) samples balance them
    // (neighbouring samples are alike, so a sample beyond is dearer than the
    // count alone suggests).
    // It is read in strips of 32 neighbours: whole cache lines, many columns
    // (columns of a sensor differ in level).
    int64_t strips =
        static_cast<int64_t>(kStripsPerRootSample * std::sqrt(static_cast<double>(count)));
    // Small frames: a dozen strips give loose probes, so take up to kMinStrips
    // strips while they read at most a quarter of the frame. More strips than
    // that cost more than the samples beyond the probes they spare (at
    // 160x120, 128 strips took 12 % longer than 45).
    if (strips < kMinStrips) strips = std::min(kMinStrips, count / (4 * kProbeStrip));
    if (strips < 2) strips = 2;  // 1,000 samples or more: stretches of 500 at least
    if (strips > kMaxStrips) strips = kMaxStrips;
    const double expected = static_cast<double>(k) * static_cast<double>(strips * kProbeStrip) /
                            static_cast<double>(count);
    int64_t rank = static_cast<int64_t>(expected + kRankDeviations * std::sqrt(expected) + 2.0);
    if (rank > strips / 2) rank = strips / 2;
    if (rank > kMaxRank) rank = kMaxRank;
    const int r = static_cast<int>(rank);  // 1 <= r <= strips / 2

    uint16_t stripLeast[kMaxStrips], stripGreatest[kMaxStrips];
    const uint64_t stretch = static_cast<uint64_t>(count / strips);
    kernels.stripExtremes(frame, stretch, strips, stripLeast, stripGreatest);
    uint16_t extremes[kMaxStrips];
    std::copy(stripLeast, stripLeast + strips, extremes);
    const uint16_t lowBound = RthLeast(extremes, static_cast<int>(strips), r);
    std::copy(stripGreatest, stripGreatest + strips, extremes);
    const uint16_t highBound = RthGreatest(extremes, static_cast<int>(strips), r);
    return {RthOfStrips(frame, stretch, stripLeast, strips, r, lowBound, false, kernels),
            RthOfStrips(frame, stretch, stripGreatest, strips, r, highBound, true, kernels)};
}

}  // namespace y16index
