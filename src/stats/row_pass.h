// The row kernels: everything the figures need from the samples is gathered
// row by row by these few functions, each written once in portable C++ and
// again for each instruction set under simd/. Every form returns the same
// exact integers, so the figures do not depend on which one ran.
#pragma once
#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace y16index {

// Exact sums of one row (or row segment) of at most 32768 samples.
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

// The samples of one tail of the frame strictly beyond a probe level, tallied
// one by one. `fine` counts the values within kFineBins levels of the probe
// by their distance from it (bin 0 is one level beyond); farther ones are
// counted in `coarse` by their distance in steps of kCoarseStep levels.
// The fine bins are cleared with the tally: most samples beyond the probe
// fall there, and a check on each would cost more. The coarse bins are
// cleared in chunks of kChunkBins when a sample first falls in one (a dead
// pixel or two far off), so a call does not pay for clearing 4 KiB it never
// uses. Bit c of coarseChunks tells that chunk c holds counts; the bins of
// the other chunks are not read (BinCount). fineChunks has every bit set.
constexpr int32_t kFineBins = 1024;
constexpr int32_t kCoarseStep = 64;
constexpr int32_t kCoarseBins = 65536 / kCoarseStep;
constexpr int32_t kChunkBins = 16;
// Far samples are few (dead and saturated pixels): the first kFarRoom of them
// are also kept by value, so that a cut level among them is found exactly
// without another pass over the frame.
constexpr int32_t kFarRoom = 1024;
static_assert(kFineBins == 64 * kChunkBins && kCoarseBins == 64 * kChunkBins,
              "one 64-bit mask of chunks for each kind of bin");
struct TailTally {
    uint64_t beyond;        // samples strictly beyond the probe
    uint64_t sum;           // their sum
    uint64_t sumSq;         // their sum of squares
    uint64_t far;           // of them, those more than kFineBins levels beyond
    uint64_t atEnd;         // of those, the ones at 0 or 65535 (dead or saturated)
    uint64_t fineChunks;    // all chunks of `fine`: it is cleared whole
    uint64_t coarseChunks;  // and of `coarse`
    uint32_t fine[kFineBins];
    uint32_t coarse[kCoarseBins];
    uint16_t farValues[kFarRoom];  // the first min(far, kFarRoom) far samples
};

// An empty tally: its fine bins cleared, its coarse ones not touched.
void ClearTally(TailTally* tally);

// The count of bin `bin` of `bins`, whose cleared chunks are `chunks`.
inline uint32_t BinCount(const uint32_t* bins, uint64_t chunks, int32_t bin) {
    return (chunks >> (bin / kChunkBins) & 1) != 0 ? bins[bin] : 0;
}

// Probe levels for both tails, low <= high: samples below `low` and above
// `high` are the candidates for the cut levels.
struct TailProbe {
    uint16_t low;
    uint16_t high;
};

// Samples equal to each probe level.
struct ProbeCounts {
    uint64_t atLow;
    uint64_t atHigh;
};

// Adds one to bins[bin], clearing its chunk first if no sample fell there yet.
static inline void CountIn(uint32_t* bins, uint64_t* chunks, uint32_t bin) {
    const uint32_t first = bin / kChunkBins * kChunkBins;
    const uint64_t chunk = uint64_t{1} << (bin / kChunkBins);
    if ((*chunks & chunk) == 0) {
        __builtin_memset(bins + first, 0, kChunkBins * sizeof *bins);
        *chunks |= chunk;
    }
    bins[bin] += 1;
}

// Counts sample v, distance + 1 levels beyond its tail's probe, in the tail's
// bins (and, if far, by value).
static inline void CountInTail(TailTally* tail, uint32_t v, uint32_t distance) {
    if (distance < static_cast<uint32_t>(kFineBins)) {
        tail->fine[distance] += 1;
        return;
    }
    if (tail->far < static_cast<uint64_t>(kFarRoom))
        tail->farValues[tail->far] = static_cast<uint16_t>(v);
    tail->far += 1;
    tail->atEnd += v == 0 || v == 65535;
    CountIn(tail->coarse, &tail->coarseChunks, distance / kCoarseStep);
}

// Count, sum and sum of squares of some samples that went to the tallies:
// those of a row, which a kernel that leaves them out of its own sums adds
// back, and those of each tail so far.
struct TalliedSums {
    uint64_t count, sum, sumSq;
};

// The tails' TalliedSums while a kernel works through its rows. The kernel
// holds them as its own locals and stores them to the tallies once at the
// end: adding to the tally itself for each sample made the next sample of
// that tail wait for the store.
struct TailRuns {
    TalliedSums low, high;
};

inline TailRuns RunsOf(const TailTally& low, const TailTally& high) {
    return {{low.beyond, low.sum, low.sumSq}, {high.beyond, high.sum, high.sumSq}};
}

inline void StoreRuns(const TailRuns& runs, TailTally* low, TailTally* high) {
    low->beyond = runs.low.count;
    low->sum = runs.low.sum;
    low->sumSq = runs.low.sumSq;
    high->beyond = runs.high.count;
    high->sum = runs.high.sum;
    high->sumSq = runs.high.sumSq;
}

// Tallies the samples at the lanes set in `lanes` (bit i for samples[i]),
// each of them below probe.low or above probe.high, into their tail and its
// run, and adds them to `row` as well. The kernels call it in their rare
// path; with internal linkage each translation unit has its own copy, built
// for its own instruction set and inlined there, so the hot loop keeps its
// registers across it.
static inline void TallyCandidates(const uint16_t* samples, uint64_t lanes, TailProbe probe,
                                   TailTally* low, TailTally* high, TailRuns* runs,
                                   TalliedSums* row) {
    for (; lanes != 0; lanes &= lanes - 1) {
        const uint32_t v = samples[__builtin_ctzll(lanes)];
        // Samples of one tail come in clusters (a dark corner, a warm
        // object), so a branch picks the tail well; selecting it with masks
        // measured slower.
        const bool isLow = v < probe.low;
        TailTally* tail = isLow ? low : high;
        const uint32_t distance = isLow ? probe.low - 1u - v : v - probe.high - 1u;
        const uint64_t square = v * v;
        // Each run updated by name: through a pointer, it stays in memory.
        if (isLow) {
            runs->low.count += 1;
            runs->low.sum += v;
            runs->low.sumSq += square;
        } else {
            runs->high.count += 1;
            runs->high.sum += v;
            runs->high.sumSq += square;
        }
        row->count += 1;
        row->sum += v;
        row->sumSq += square;
        CountInTail(tail, v, distance);
    }
}

// The probe levels' subsample: runs of kProbeRun neighbouring samples, run j
// at a scrambled place inside the j-th stretch of `stretch` samples
// (stretch >= kProbeRun), so that the runs do not line up in a few columns.
constexpr int kProbeRun = 32;
inline const uint16_t* ProbeRunStart(const uint16_t* frame, uint64_t stretch, int64_t j) {
    const uint32_t scramble = static_cast<uint32_t>(j + 1) * 2654435761u;
    return frame + static_cast<uint64_t>(j) * stretch +
           ((scramble * (stretch - static_cast<uint64_t>(kProbeRun))) >> 32);
}

// The loop of every form of runsBeyond over the runs of the subsample:
// packRun(run, out) writes the run's samples beyond the bound to out, in
// order, and returns their count. With internal linkage, as TallyCandidates.
template <bool kGreatest, class PackRun>
static inline int GatherRunsBeyond(const uint16_t* frame, uint64_t stretch,
                                   const uint16_t* extremes, int64_t runs, uint16_t bound,
                                   uint16_t* out, int room, PackRun packRun) {
    int n = 0;
    for (int64_t j = 0; j < runs; ++j) {
        if (kGreatest ? extremes[j] <= bound : extremes[j] >= bound) continue;
        n += packRun(ProbeRunStart(frame, stretch, j), out + n);
        if (n > room) break;
    }
    return n;
}

// For each set of the 8 lanes of a vector of samples (bit i for lane i), the
// byte shuffle that moves those lanes to the front in order (bytes 0x80 for
// none), and their count: the SIMD forms of runsBeyond pack the samples
// they keep with it.
struct CompactLanes {
    alignas(16) uint8_t shuffle[256][16];
    uint8_t count[256];
    constexpr CompactLanes() : shuffle(), count() {
        for (int lanes = 0; lanes < 256; ++lanes) {
            int n = 0;
            for (int lane = 0; lane < 8; ++lane) {
                if ((lanes >> lane & 1) == 0) continue;
                shuffle[lanes][2 * n] = static_cast<uint8_t>(2 * lane);
                shuffle[lanes][2 * n + 1] = static_cast<uint8_t>(2 * lane + 1);
                ++n;
            }
            for (int byte = 2 * n; byte < 16; ++byte) shuffle[lanes][byte] = 0x80;
            count[lanes] = static_cast<uint8_t>(n);
        }
    }
};
inline constexpr CompactLanes kCompactLanes;

// The loop of the SIMD forms of runsBeyond, which pack eight samples a step:
// packEight(toward, eight, next, at) writes those of eight[0..8) beyond the
// bound to the front of at[0..8) and returns their count, `next` being the
// level next to the bound on the near side (bound + 1 for the greatest,
// bound - 1 for the least) and `toward` a std::bool_constant, true for the
// greatest. Nothing lies beyond an end of the range.
template <bool kGreatest, class PackEight>
static inline int GatherRunsBeyondByEights(const uint16_t* frame, uint64_t stretch,
                                           const uint16_t* extremes, int64_t runs,
                                           uint16_t bound, uint16_t* out, int room,
                                           PackEight packEight) {
    if (bound == (kGreatest ? 65535 : 0)) return 0;
    const uint16_t next = static_cast<uint16_t>(kGreatest ? bound + 1 : bound - 1);
    const auto packRun = [next, packEight](const uint16_t* run, uint16_t* at) {
        int n = 0;
        for (int i = 0; i < kProbeRun; i += 8)
            n += packEight(std::bool_constant<kGreatest>{}, run + i, next, at + n);
        return n;
    };
    return GatherRunsBeyond<kGreatest>(frame, stretch, extremes, runs, bound, out, room, packRun);
}

template <class PackEight>
static inline int RunsBeyondByEights(const uint16_t* frame, uint64_t stretch,
                                     const uint16_t* extremes, int64_t runs, uint16_t bound,
                                     bool greatest, uint16_t* out, int room, PackEight packEight) {
    return greatest ? GatherRunsBeyondByEights<true>(frame, stretch, extremes, runs, bound, out,
                                                     room, packEight)
                    : GatherRunsBeyondByEights<false>(frame, stretch, extremes, runs, bound, out,
                                                      room, packEight);
}

// Probe levels less than kNarrowSpan apart let the frame kernels sum each
// sample as its distance d from a probe, d < 2^14, whose squares add up in
// 32-bit lanes.
constexpr uint32_t kNarrowSpan = 16384;

// Vector steps after which a 32-bit lane of squares of d, span < 2^L, must
// go on into 64 bits: each step adds two squares below 2^(2L) to a lane, so
// 2^(31 - 2L) steps keep it below 2^32 (and 4096 steps are more than a row
// has).
inline int32_t NarrowSteps(uint32_t span) {
    const int bits = span == 0 ? 0 : 32 - __builtin_clz(span);
    return bits <= 9 ? 4096 : int32_t{1} << (31 - 2 * bits);
}

// One instruction set's kernels. Each takes rows of 1..32768 samples.
struct Kernels {
    const char* name;
    // Sums of `count` rows back to back, into out[0..count), plus the tail
    // tallies against `probe`. Many rows a call: rows are often short.
    // `readAhead`: the frame is too large to stay in the caches, and the
    // kernel may prefetch the samples it reads next.
    void (*frameRows)(const uint16_t* rows, int32_t width, int32_t count, TailProbe probe,
                      bool readAhead, TailTally* low, TailTally* high, RowSums* out);
    // Sums of `count` rows of a block, each `stride` samples after the last:
    // row r's sum to sum[r], its sum of squares to sumSq[r].
    void (*spanRows)(const uint16_t* first, int32_t width, int32_t count, ptrdiff_t stride,
                     uint32_t* sum, uint64_t* sumSq);
    // The same without the squares, for rows of which only the level counts.
    void (*spanRowSums)(const uint16_t* first, int32_t width, int32_t count, ptrdiff_t stride,
                        uint32_t* sum);
    // `low` and `high` are sample values, 0..65535.
    AcceptedSums (*acceptedRow)(const uint16_t* row, int32_t width, int32_t low, int32_t high);
    ProbeCounts (*probeCountRow)(const uint16_t* row, int32_t width, TailProbe probe);
    // The least and the greatest sample of each of the first `runs` runs of
    // the subsample, into least[j] and greatest[j].
    void (*runExtremes)(const uint16_t* frame, uint64_t stretch, int64_t runs, uint16_t* least,
                        uint16_t* greatest);
    // The samples strictly beyond `bound` (below it, or with `greatest` above
    // it) of the runs of the subsample whose extreme, extremes[j], lies
    // beyond it, into out in run order; returns their count. Stops after the
    // run that takes the count past `room`: out holds room + kProbeRun.
    int (*runsBeyond)(const uint16_t* frame, uint64_t stretch, const uint16_t* extremes,
                      int64_t runs, uint16_t bound, bool greatest, uint16_t* out, int room);
};

// The portable forms, also used by the SIMD forms for a row's last samples.
RowSums ScalarFrameRow(const uint16_t* row, int32_t width, TailProbe probe, TailTally* low,
                       TailTally* high, TailRuns* runs);
RowSums ScalarSpanRow(const uint16_t* row, int32_t width);
AcceptedSums ScalarAcceptedRow(const uint16_t* row, int32_t width, int32_t low, int32_t high);
ProbeCounts ScalarProbeCountRow(const uint16_t* row, int32_t width, TailProbe probe);
void ScalarRunExtremes(const uint16_t* frame, uint64_t stretch, int64_t runs, uint16_t* least,
                       uint16_t* greatest);
int ScalarRunsBeyond(const uint16_t* frame, uint64_t stretch, const uint16_t* extremes,
                     int64_t runs, uint16_t bound, bool greatest, uint16_t* out, int room);
void ScalarFrameRows(const uint16_t* rows, int32_t width, int32_t count, TailProbe probe,
                     bool readAhead, TailTally* low, TailTally* high, RowSums* out);
void ScalarSpanRows(const uint16_t* first, int32_t width, int32_t count, ptrdiff_t stride,
                    uint32_t* sum, uint64_t* sumSq);
void ScalarSpanRowSums(const uint16_t* first, int32_t width, int32_t count, ptrdiff_t stride,
                       uint32_t* sum);

// Rows a caller hands the multi-row kernels at a time.
constexpr int32_t kRowBatch = 64;

}  // namespace y16index
