// The library against the literal reference, every figure bit for bit, over
// generated frames of every kind and rectangles of every shape, once with
// each set of row kernels this processor runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <type_traits>
#include <vector>

#include "GetIndexofY16.h"
#include "reference/reference.h"
#include "stats/kernels/dispatch.h"
#include "stats/evaluate.h"
#include "stats/frame_pass.h"
#include "stats/int_mean.h"
#include "stats/cut_levels.h"
#include "stats/non_uniformity.h"
#include "stats/probe_levels.h"
#include "stats/rounded_sum.h"
#include "stats/row_divisor.h"
#include "support/fenced.h"
#include "support/frames.h"
#include "support/records.h"

// Where the kernels read the subsample's runs, as they compute it.
namespace y16index::subsample {
#include "stats/kernels/subsample_steps.inc"
}  // namespace y16index::subsample

using testframes::Frame;
using testframes::Rect;

namespace {

std::vector<const y16index::Kernels*> AllKernels() {
    const y16index::Kernels* found[8];
    const int n = y16index::AvailableKernels(found, 8);
    return {found, found + n};
}

class Differential : public ::testing::TestWithParam<const y16index::Kernels*> {
protected:
    IndexofY16 Library(const Frame& f, Rect a, Rect b) const {
        return y16index::Evaluate(*GetParam(), f.data(), a.left, a.top, a.right, a.bottom, b.left,
                                  b.top, b.right, b.bottom, f.width, f.height);
    }
    void ExpectSameAsReference(const std::string& name, const Frame& f, uint64_t seed,
                               int rects = 6) const;
};

IndexofY16 Reference(const Frame& f, Rect a, Rect b) {
    return reference::Evaluate(f.data(), a.left, a.top, a.right, a.bottom, b.left, b.top,
                               b.right, b.bottom, f.width, f.height);
}

// Random rectangles of every shape, plus equal and overlapping pairs.
std::vector<std::pair<Rect, Rect>> RectanglePairs(const Frame& f, uint64_t seed, int count) {
    testframes::Random random(seed);
    std::vector<std::pair<Rect, Rect>> pairs;
    for (int i = 0; i < count; ++i) {
        const Rect a = testframes::RandomRect(random, f.width, f.height);
        const Rect b = testframes::RandomRect(random, f.width, f.height);
        pairs.push_back({a, b});
    }
    const Rect whole{0, 0, f.width, f.height};
    const Rect some = testframes::RandomRect(random, f.width, f.height);
    pairs.push_back({some, some});
    pairs.push_back({whole, some});
    pairs.push_back({some, whole});
    return pairs;
}

void Differential::ExpectSameAsReference(const std::string& name, const Frame& f, uint64_t seed,
                                         int rects) const {
    SCOPED_TRACE(name + " " + std::to_string(f.width) + "x" + std::to_string(f.height));
    for (const auto& [a, b] : RectanglePairs(f, seed, rects)) {
        ASSERT_TRUE(testframes::SameRecord(Library(f, a, b), Reference(f, a, b)))
            << "A " << a.left << "," << a.top << "," << a.right << "," << a.bottom << " B "
            << b.left << "," << b.top << "," << b.right << "," << b.bottom;
    }
}

struct Size {
    int32_t width, height;
};

TEST_P(Differential, ThermalFramesOfManySizes) {
    const Size sizes[] = {{1, 2},     {2, 2},    {1, 3},     {5, 2},     {7, 3},    {16, 16},
                          {37, 27},   {40, 25},  {7, 143},   {50, 40},   {160, 120}, {384, 288},
                          {640, 512}, {1, 4097}, {32768, 2}, {2, 32768}, {32768, 3}, {1, 32768},
                          {32768, 40}, {37, 2300}};
    uint64_t seed = 1;
    for (const Size s : sizes) {
        for (int i = 0; i < 2; ++i, ++seed)
            ExpectSameAsReference("thermal", testframes::Thermal(s.width, s.height, seed), seed);
    }
}

TEST_P(Differential, FramesAroundTheCutThresholds) {
    // 999, 1,000, 1,001 and 2,000 samples: the one-per-mille count is 0, 1, 1 and 2.
    const Size sizes[] = {{37, 27}, {999, 2}, {40, 25}, {1000, 1}, {7, 143}, {1001, 1},
                          {50, 40}, {2000, 1}, {2, 1000}};
    uint64_t seed = 100;
    for (const Size s : sizes) {
        if (s.height < 2) continue;
        ExpectSameAsReference("thermal", testframes::Thermal(s.width, s.height, seed), seed);
        ExpectSameAsReference("noise", testframes::FullRangeNoise(s.width, s.height, seed), seed);
        ExpectSameAsReference("extremes", testframes::Extremes(s.width, s.height, seed), seed);
        ++seed;
    }
}

TEST_P(Differential, AdversarialFrames) {
    uint64_t seed = 200;
    for (const uint16_t v : {0, 1, 2000, 65534, 65535}) {
        ExpectSameAsReference("flat", testframes::Flat(3, 2, v), seed++);
        ExpectSameAsReference("flat", testframes::Flat(40, 25, v), seed++);
        ExpectSameAsReference("flat", testframes::Flat(160, 120, v), seed++);
    }
    ExpectSameAsReference("noise", testframes::FullRangeNoise(640, 512, seed), seed);
    ExpectSameAsReference("extremes", testframes::Extremes(640, 512, seed), seed);
    ExpectSameAsReference("bimodal", testframes::Bimodal(160, 120, seed), seed);
    ExpectSameAsReference("hot column", testframes::Flat(32768, 4, 65535), seed);
}

// The trimmed sum of squares of this frame passes 2^53, where a double sum is
// no longer exact and its order decides the last bits.
TEST_P(Differential, TrimmedSumOfSquaresBeyond2To53) {
    const Frame f = testframes::Bimodal(3072, 3072, 77);
    const IndexofY16 want = Reference(f, {0, 0, 3072, 3072}, {100, 100, 200, 300});
    // The fixture must really be in that regime. The trimmed sum is at least
    // the sum about the exact mean of all samples, less what the cut samples
    // (2 per mille, each below 65535^2) can contribute.
    double sum = 0.0, sumSq = 0.0;
    for (const uint16_t v : f.samples) sum += v;
    const double mean = sum / f.samples.size();
    for (const uint16_t v : f.samples) sumSq += (v - mean) * (v - mean);
    const double cutShare = 0.002 * f.samples.size() * 65535.0 * 65535.0;
    ASSERT_GT(sumSq - cutShare, 9007199254740992.0);
    EXPECT_TRUE(testframes::SameRecord(Library(f, {0, 0, 3072, 3072}, {100, 100, 200, 300}), want));
}

// "640x512 probe 13546..15985", for the trace of a failed check.
std::string FrameAndProbe(const Frame& f, y16index::ProbeLevels probe) {
    return std::to_string(f.width) + "x" + std::to_string(f.height) + " probe " +
           std::to_string(probe.low) + ".." + std::to_string(probe.high);
}

// The probe levels only steer how much work the cut levels take: levels far
// off in either direction, equal levels, levels that leave a cut among the
// far samples and the full range must all give the reference's figure, and
// the frame pass the same sums.
TEST_P(Differential, AnyProbeLevelsGiveTheSameTrimmedFigure) {
    // A thermal frame with 0.15 % dead samples at 0 and 0.15 % at 65535:
    // more than the cut count, far from the rest.
    Frame defects = testframes::Thermal(320, 256, 9);
    testframes::Random random(9);
    for (uint16_t& v : defects.samples) {
        const int64_t roll = random.Between(0, 9999);
        if (roll < 15) v = 0;
        else if (roll < 30) v = 65535;
    }
    // Half of them one level off the ends: the end values alone fall short
    // of the cut count, the far samples do not.
    Frame nearEnds = defects;
    for (size_t i = 0; i < nearEnds.samples.size(); i += 2) {
        if (nearEnds.samples[i] == 0) nearEnds.samples[i] = 1;
        else if (nearEnds.samples[i] == 65535) nearEnds.samples[i] = 65534;
    }
    // Dead and hot samples of many values, far from the rest: the cut levels
    // lie among them. At 320x256 they are few enough to be kept by value, at
    // 640x512 too many.
    auto spreadDefects = [](int32_t width, int32_t height, uint64_t seed) {
        Frame f = testframes::Thermal(width, height, seed);
        testframes::Random random(seed);
        for (uint16_t& v : f.samples) {
            const int64_t roll = random.Between(0, 9999);
            if (roll < 15) v = static_cast<uint16_t>(random.Between(0, 900));
            else if (roll < 30) v = static_cast<uint16_t>(random.Between(60000, 65535));
        }
        return f;
    };
    // Three levels, the lowest a cut level: which of the samples from one
    // probe level to the other lie at which matters.
    Frame threeLevels = testframes::Flat(64, 50, 1000);
    for (size_t i = 0; i < threeLevels.samples.size(); ++i)
        threeLevels.samples[i] = static_cast<uint16_t>(i % 150 == 0 ? 1002 : 1000 + i % 2);
    // Samples just above 1000, each almost 8191 below the upper of the probes
    // 1000..9191: in rows of 224 samples (AVX2) the sums of those distances
    // fill 16-bit lanes to within 8 of 2^16, in rows of 320 they would
    // overflow them. Rows of 224 go two at a time, the last of an odd count
    // alone.
    auto nearSpan = [](int32_t width, int32_t height) {
        Frame f = testframes::Flat(width, height, 1000);
        for (size_t i = 0; i < f.samples.size(); ++i)
            f.samples[i] = static_cast<uint16_t>(1000 + i * 7 % 5);
        return f;
    };
    // Rows of the longest width, with probes that leave most samples beyond
    // them: the wide form's notes fill before each row, and the samples it
    // gathers from them fill its buffer many times a row.
    const Frame longRows = testframes::FullRangeNoise(32768, 3, 16);
    const Frame frames[] = {testframes::Thermal(320, 256, 10), defects, nearEnds,
                            spreadDefects(320, 256, 14), spreadDefects(640, 512, 15), threeLevels,
                            testframes::FullRangeNoise(97, 61, 11),
                            testframes::Extremes(128, 40, 12), testframes::Flat(50, 40, 700),
                            testframes::Bimodal(64, 64, 13), nearSpan(224, 21),
                            nearSpan(320, 20), longRows};
    const y16index::ProbeLevels probes[] = {{0, 65535}, {0, 0},         {65535, 65535},
                                          {1, 65534}, {3000, 3000},   {20000, 40000},
                                          {200, 300}, {65000, 65400}, {12000, 12100},
                                          {1000, 1000}, {1000, 1001}, {1000, 9191}};
    for (const Frame& f : frames) {
        const double want = reference::NonUniformity(f.data(), f.width, f.height);
        uint64_t sum = 0, sumSq = 0;
        for (const uint16_t v : f.samples) {
            sum += v;
            sumSq += static_cast<uint64_t>(v) * v;
        }
        for (const y16index::ProbeLevels probe : probes) {
            SCOPED_TRACE(FrameAndProbe(f, probe));
            y16index::RowStore store;
            y16index::FrameSums sums;
            y16index::RunFramePass(f.data(), f.width, f.height, probe, *GetParam(), &store, &sums);
            // The frame's sums do not depend on the probes, and the tallies
            // hold exactly the samples beyond them.
            EXPECT_EQ(sums.sum, sum);
            EXPECT_EQ(sums.sumSq, sumSq);
            uint64_t below = 0, belowSum = 0, above = 0, aboveSum = 0;
            for (const uint16_t v : f.samples) {
                if (v < probe.low) {
                    ++below;
                    belowSum += v;
                } else if (v > probe.high) {
                    ++above;
                    aboveSum += v;
                }
            }
            EXPECT_EQ(sums.low.beyond, below);
            EXPECT_EQ(sums.low.sum, belowSum);
            EXPECT_EQ(sums.high.beyond, above);
            EXPECT_EQ(sums.high.sum, aboveSum);
            const y16index::CutPlan once = y16index::PlanCutLevels(
                sums, probe, f.data(), f.width, f.height, *GetParam(), false);
            ASSERT_TRUE(once.found);
            const double got = y16index::NonUniformityByKernels(once.trimmed, f.data(), f.width,
                                                                f.height, *GetParam());
            EXPECT_TRUE(testframes::SameBits(got, want)) << got << " want " << want;
            // The same with the passes the tallies ask for.
            const y16index::TrimmedFrame trimmed = y16index::TrimFrame(
                f.data(), f.width, f.height, probe, *GetParam(), &store, &sums);
            const double again = y16index::NonUniformityByKernels(trimmed, f.data(), f.width,
                                                                  f.height, *GetParam());
            EXPECT_TRUE(testframes::SameBits(again, want)) << again << " want " << want;
        }
        // And the probe levels the library picks itself.
        const IndexofY16 whole = Library(f, {0, 0, f.width, f.height}, {0, 0, 1, 1});
        EXPECT_TRUE(testframes::SameBits(whole.nonUniformity, want));
    }
}

// Probe levels too far out, with fewer than the cut count of samples beyond
// them, ask for another pass; within the passes a call allows, the probes
// asked for must hold the cut levels, so that no frame falls through to the
// search from scratch, and still give the reference's figure. Probes moved
// out from the library's own by a little and by a lot, on frames of very
// different spreads.
TEST_P(Differential, ProbeBeyondTheCutIsMendedInAFewPasses) {
    const Frame frames[] = {testframes::Thermal(160, 120, 31), testframes::Thermal(640, 512, 32),
                            testframes::FullRangeNoise(200, 150, 33),
                            testframes::Bimodal(320, 240, 34)};
    int mended = 0;
    for (const Frame& f : frames) {
        const double want = reference::NonUniformity(f.data(), f.width, f.height);
        const y16index::ProbeLevels own =
            y16index::ChooseProbeLevels(f.data(), f.width * f.height, *GetParam());
        for (const int32_t outward : {30, 150, 600}) {
            const y16index::ProbeLevels loose{
                static_cast<uint16_t>(std::max<int32_t>(own.low - outward, 0)),
                static_cast<uint16_t>(std::min<int32_t>(own.high + outward, 65535))};
            SCOPED_TRACE(FrameAndProbe(f, loose));
            y16index::RowStore store;
            y16index::FrameSums sums;
            y16index::RunFramePass(f.data(), f.width, f.height, loose, *GetParam(), &store, &sums);
            y16index::ProbeLevels probe = loose;
            int retries = 0;
            y16index::CutPlan plan{};
            for (; retries <= y16index::kMaxProbeRetries; ++retries) {
                plan = y16index::PlanCutLevels(sums, probe, f.data(), f.width, f.height,
                                               *GetParam(), true);
                if (plan.found) break;
                probe = plan.retry;
                y16index::RunFramePass(f.data(), f.width, f.height, probe, *GetParam(), &store,
                                       &sums);
            }
            ASSERT_TRUE(plan.found) << "still no cut levels after " << retries << " more passes";
            EXPECT_LE(retries, y16index::kMaxProbeRetries);
            const double got = y16index::NonUniformityByKernels(plan.trimmed, f.data(), f.width,
                                                                f.height, *GetParam());
            EXPECT_TRUE(testframes::SameBits(got, want)) << got << " want " << want;
            mended += retries > 0;
        }
    }
    // The fixture must really take that path, most of the time.
    EXPECT_GE(mended, 8);
}

// Past 2^53 the trimmed sum of squares is emulated in integers. Each add must
// round as a double add does, and whole runs of adds taken at once must end
// where adding them one by one in double ends, from either side of 2^53,
// 2^54 and 2^55 and with odd and even squares in any mix.
TEST(RoundedSum, MatchesDoubleAddsInOrder) {
    const uint64_t p53 = uint64_t{1} << 53;
    const uint64_t starts[] = {p53 - 70000, p53 - 1, p53, p53 + 2, p53 + 6, 2 * p53 - 40000,
                               2 * p53 - 2, 2 * p53, 2 * p53 + 4, 2 * p53 + 12,
                               4 * p53 - 50000, 4 * p53, 4 * p53 + 8, uint64_t{1} << 61};
    testframes::Random random(17);
    int wholeRuns = 0;
    for (const uint64_t start : starts) {
        // Start from a double's value, as every partial sum is one.
        const uint64_t s0 = static_cast<uint64_t>(static_cast<double>(start));
        for (const int64_t spread : {1, 2, 7, 300, 40000, 65535}) {
            for (int trial = 0; trial < 20; ++trial) {
                double byDouble = static_cast<double>(s0);
                uint64_t byOne = s0, squares = 0, odd = 0;
                const int n = static_cast<int>(random.Between(1, 40));
                for (int i = 0; i < n; ++i) {
                    const int64_t d = random.Between(-spread, spread);
                    const uint64_t t = static_cast<uint64_t>(d * d);
                    byDouble = byDouble + static_cast<double>(d) * static_cast<double>(d);
                    byOne = y16index::RoundedAdd(byOne, t);
                    ASSERT_EQ(byOne, static_cast<uint64_t>(byDouble)) << s0 << " + " << t;
                    squares += t;
                    odd += t & 1;
                }
                uint64_t atOnce = 0;
                if (y16index::AddSquaresInOrder(s0, squares, odd, &atOnce)) {
                    ++wholeRuns;
                    EXPECT_EQ(atOnce, static_cast<uint64_t>(byDouble))
                        << "from " << s0 << ": " << n << " squares, " << odd << " odd";
                }
            }
        }
    }
    // Most runs start where they can be taken whole.
    EXPECT_GT(wholeRuns, 900);
}

// Row means come from a multiply by a reciprocal; it must truncate exactly as
// the division, above all where n is a multiple of the width or one short.
TEST(RowDivisor, TruncatesAsIntegerDivision) {
    const uint32_t divisors[] = {1, 2, 3, 7, 160, 640, 641, 3840, 32767, 32768, 65535, 65536};
    testframes::Random random(11);
    for (const uint32_t d : divisors) {
        const y16index::RowDivisor by = y16index::MakeRowDivisor(d);
        std::vector<uint32_t> numerators = {0, 1, d - 1, d, d + 1, 0x7FFFFFFFu, 0xFFFFFFFFu,
                                            0xFFFFFFFFu / d * d, 0xFFFFFFFFu / d * d - 1};
        for (int i = 0; i < 2000; ++i) {
            numerators.push_back(static_cast<uint32_t>(random.Next()));
            numerators.push_back(static_cast<uint32_t>(random.Between(1, 65535 * 32768 / d)) * d -
                                 static_cast<uint32_t>(random.Between(0, 1)));
        }
        for (const uint32_t n : numerators)
            ASSERT_EQ(y16index::DivideRowSum(n, by), n / d) << n << " / " << d;
    }
}

// The span kernels against the reference's row sums: rows of every width up
// to a few vectors and the widest, blocks of 1 to 9 rows (whole groups of four
// and the rows after them) and a whole batch, strided and contiguous, placed
// against an inaccessible page on either side so that a read beyond the
// block's first or last sample faults. Samples at 0 and 65535 push the
// shifted sums to their ends. Slots past `count` must stay as they were.
TEST_P(Differential, SpanKernelsGiveTheReferenceRowSums) {
    std::vector<int32_t> widths;
    for (int32_t w = 1; w <= 40; ++w) widths.push_back(w);
    for (const int32_t w : {63, 64, 65, 127, 128, 129, 32768}) widths.push_back(w);
    const int32_t counts[] = {1, 2, 3, 4, 5, 7, 9, y16index::kRowBatch};
    constexpr uint32_t kUntouched = 0xDEADBEEF;
    uint64_t seed = 300;
    for (const int32_t width : widths) {
        for (const int32_t count : counts) {
            if (width == 32768 && count > 5) continue;
            for (const int32_t margin : {0, 5}) {  // contiguous, or a block of a wider frame
                const int32_t frameWidth = width + margin, frameHeight = count + (margin > 0);
                for (const bool extremes : {false, true}) {
                    const Frame f = extremes
                                        ? testframes::Extremes(frameWidth, frameHeight, seed)
                                        : testframes::FullRangeNoise(frameWidth, frameHeight, seed);
                    ++seed;
                    for (const testframes::Fence fence : {testframes::Fence::Before,
                                                          testframes::Fence::After}) {
                        SCOPED_TRACE("width " + std::to_string(width) + " rows " +
                                     std::to_string(count) + " frame width " +
                                     std::to_string(frameWidth) + (extremes ? " extremes" : "") +
                                     (fence == testframes::Fence::After ? " fenced after"
                                                                        : " fenced before"));
                        const testframes::FencedFrame frame(f.samples, fence);
                        // After: the block ends at the frame's last sample.
                        const ptrdiff_t offset = fence == testframes::Fence::After
                                                     ? static_cast<ptrdiff_t>(frameHeight - count) *
                                                               frameWidth + margin
                                                     : 0;
                        const uint16_t* first = frame.data() + offset;
                        std::vector<uint32_t> sum(count + 4, kUntouched), sumOnly(count + 4,
                                                                                 kUntouched);
                        std::vector<uint64_t> sumSq(count + 4, kUntouched);
                        GetParam()->blockRows(first, width, count, frameWidth, sum.data(),
                                             sumSq.data());
                        GetParam()->blockRowSums(first, width, count, frameWidth, sumOnly.data());
                        for (int32_t r = 0; r < count; ++r) {
                            const uint16_t* row = f.data() + offset + r * frameWidth;
                            const uint32_t want = static_cast<uint32_t>(reference::RowSum(row, width));
                            ASSERT_EQ(sum[r], want) << "row " << r;
                            ASSERT_EQ(sumOnly[r], want) << "row " << r;
                            ASSERT_EQ(sumSq[r],
                                      static_cast<uint64_t>(reference::RowSumOfSquares(row, width)))
                                << "row " << r;
                        }
                        for (int32_t r = count; r < count + 4; ++r) {
                            ASSERT_EQ(sum[r], kUntouched) << "slot " << r;
                            ASSERT_EQ(sumOnly[r], kUntouched) << "slot " << r;
                            ASSERT_EQ(sumSq[r], kUntouched) << "slot " << r;
                        }
                    }
                }
            }
        }
    }
}

// The probe subsample's run extremes against a plain minimum and maximum of
// each run: runs back to back (stretch 32) and spread out, on noise and on
// frames of only 0 and 65535, fenced after so that a read past the last run's
// end (the frame's last sample, when the stretch is 32) faults.
TEST_P(Differential, RunExtremesAreEachRunsLeastAndGreatest) {
    uint64_t seed = 500;
    for (const uint64_t stretch : {32, 33, 47, 500, 4096}) {
        for (const int64_t runs : {1, 2, 7, 64, 1024}) {
            for (const bool extremes : {false, true}) {
                const int32_t count = static_cast<int32_t>(stretch * runs);
                const Frame f = extremes ? testframes::Extremes(count, 1, seed)
                                         : testframes::FullRangeNoise(count, 1, seed);
                ++seed;
                const testframes::FencedFrame frame(f.samples, testframes::Fence::After);
                SCOPED_TRACE("stretch " + std::to_string(stretch) + " runs " +
                             std::to_string(runs) + (extremes ? " extremes" : ""));
                std::vector<uint16_t> least(runs + 1, 12345), greatest(runs + 1, 12345);
                GetParam()->runExtremes(frame.data(), stretch, runs, least.data(),
                                        greatest.data());
                for (int64_t j = 0; j < runs; ++j) {
                    const uint16_t* run = y16index::subsample::ProbeRunStart(frame.data(), stretch, j);
                    ASSERT_LE(run + y16index::kProbeRun, frame.data() + count);
                    const auto [lo, hi] = std::minmax_element(run, run + y16index::kProbeRun);
                    ASSERT_EQ(least[j], *lo) << "run " << j;
                    ASSERT_EQ(greatest[j], *hi) << "run " << j;
                }
                ASSERT_EQ(least[runs], 12345);
                ASSERT_EQ(greatest[runs], 12345);
            }
        }
    }
}

// The subsample's samples beyond a bound against a plain filter over the
// runs, below and above bounds at the ends of the range and inside it, with
// room for all of them and for a few (the kernel must stop after the run
// that passes it), fenced after so that a read past the last run faults.
TEST_P(Differential, RunsBeyondAreTheSamplesPastTheBoundInRunOrder) {
    const uint64_t stretch = 97;
    const int64_t runs = 200;
    const int32_t count = static_cast<int32_t>(stretch * runs);
    const Frame frames[] = {testframes::FullRangeNoise(count, 1, 61),
                            testframes::Thermal(count, 1, 62), testframes::Extremes(count, 1, 63)};
    for (const Frame& f : frames) {
        const testframes::FencedFrame frame(f.samples, testframes::Fence::After);
        std::vector<uint16_t> least(runs), greatest(runs);
        y16index::scalar::RunExtremes(frame.data(), stretch, runs, least.data(), greatest.data());
        for (const bool above : {false, true}) {
            const std::vector<uint16_t>& extremes = above ? greatest : least;
            std::vector<uint16_t> sorted = extremes;
            std::sort(sorted.begin(), sorted.end());
            for (const int bound : {0, 1, 65534, 65535, int{sorted[3]}, int{sorted[100]},
                                    int{sorted[196]}}) {
                for (const int room : {40, 1024}) {
                    SCOPED_TRACE(std::string(above ? "above " : "below ") +
                                 std::to_string(bound) + " room " + std::to_string(room));
                    std::vector<uint16_t> want;
                    for (int64_t j = 0; j < runs && static_cast<int>(want.size()) <= room; ++j) {
                        if (above ? extremes[j] <= bound : extremes[j] >= bound) continue;
                        const uint16_t* run = y16index::subsample::ProbeRunStart(frame.data(), stretch, j);
                        for (int i = 0; i < y16index::kProbeRun; ++i)
                            if (above ? run[i] > bound : run[i] < bound) want.push_back(run[i]);
                    }
                    std::vector<uint16_t> got(room + y16index::kProbeRun);
                    const int n = GetParam()->runsBeyond(frame.data(), stretch, extremes.data(),
                                                         runs, static_cast<uint16_t>(bound),
                                                         above, got.data(), room);
                    ASSERT_EQ(n, static_cast<int>(want.size()));
                    got.resize(n);
                    ASSERT_EQ(got, want);
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EveryKernel, Differential, ::testing::ValuesIn(AllKernels()),
                         [](const auto& info) { return std::string(info.param->name); });

// Every width a row can have, each at the sums where its quotient steps up
// (q d - 1, q d) at both ends of the range, the largest row sum (65535 d)
// and the largest sums below 2^31.
TEST(RowDivisor, EveryRowWidthAtItsQuotientSteps) {
    for (uint32_t d = 1; d <= 32768; ++d) {
        const y16index::RowDivisor by = y16index::MakeRowDivisor(d);
        const uint32_t top = 65535 * d;
        const uint32_t sums[] = {0,       1,       d - 1,   d,          d + 1,
                                 2 * d - 1, 2 * d, top - d, top - d + 1, top - 1,
                                 top,     top / 2, 0x7FFFFFFFu - 0x7FFFFFFFu % d - 1,
                                 0x7FFFFFFFu - 0x7FFFFFFFu % d, 0x7FFFFFFFu};
        for (const uint32_t n : sums)
            ASSERT_EQ(y16index::DivideRowSum(n, by), n / d) << n << " / " << d;
    }
}

}  // namespace
