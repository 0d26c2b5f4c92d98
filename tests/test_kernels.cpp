// Each kernel table against plain loops over the same samples: the block
// and subsample kernels against the reference's row sums and a plain filter,
// and the frame pass with the cut levels it leads to under any probe levels.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <type_traits>
#include <vector>

#include "GetIndexofY16.h"
#include "reference/reference.h"
#include "stats/cut_levels.h"
#include "stats/evaluate.h"
#include "stats/frame_pass.h"
#include "stats/int_mean.h"
#include "stats/non_uniformity.h"
#include "stats/probe_levels.h"
#include "support/fenced.h"
#include "support/frames.h"
#include "support/kernel_tables.h"
#include "support/records.h"

// Where the kernels read the subsample's strips, as they compute it.
namespace y16index::subsample {
#include "stats/kernels/subsample_steps.inc"
}  // namespace y16index::subsample

using testframes::Frame;

namespace {

class KernelTable : public ::testing::TestWithParam<const y16index::Kernels*> {};

// The whole call through `kernels`, with rectangles that leave the
// non-uniformity figure to the test.
IndexofY16 Evaluate(const Frame& f, const y16index::Kernels& kernels) {
    return y16index::Evaluate(kernels, f.data(), 0, 0, f.width, f.height, 0, 0, 1, 1, f.width,
                              f.height);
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
TEST_P(KernelTable, AnyProbeLevelsGiveTheSameTrimmedFigure) {
    // A thermal frame with 0.15 % dead samples at 0 and 0.15 % at 65535:
    // more than the cut count, far from the rest.
    const Frame defects = testframes::WithDefects(testframes::Thermal(320, 256, 9), 9, 15, 15,
                                                  testframes::Defects::AtTheEnds);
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
        return testframes::WithDefects(testframes::Thermal(width, height, seed), seed, 15, 15,
                                       testframes::Defects::Spread);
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
    // The last frame has fewer than 1,000 samples: nothing is cut, whatever
    // the probes.
    // Rows of the longest width, with probes that leave most samples beyond
    // them: the wide form's notes fill before each row, and the samples it
    // gathers from them fill its buffer many times a row.
    const Frame longRows = testframes::FullRangeNoise(32768, 3, 16);
    const Frame frames[] = {testframes::Thermal(320, 256, 10),
                            defects,
                            nearEnds,
                            spreadDefects(320, 256, 14),
                            spreadDefects(640, 512, 15),
                            threeLevels,
                            testframes::FullRangeNoise(97, 61, 11),
                            testframes::Extremes(128, 40, 12),
                            testframes::Flat(50, 40, 700),
                            testframes::Bimodal(64, 64, 13),
                            nearSpan(224, 21),
                            nearSpan(320, 20),
                            longRows,
                            testframes::Thermal(40, 20, 17)};
    const y16index::ProbeLevels probes[] = {
        {0, 65535}, {0, 0},         {65535, 65535}, {1, 65534},   {3000, 3000}, {20000, 40000},
        {200, 300}, {65000, 65400}, {12000, 12100}, {1000, 1000}, {1000, 1001}, {1000, 9191}};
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
            const y16index::CutPlan once = y16index::PlanCutLevels(sums, probe, f.data(), f.width,
                                                                   f.height, *GetParam(), false);
            ASSERT_TRUE(once.found);
            const double got = y16index::NonUniformityByKernels(once.trimmed, f.data(), f.width,
                                                                f.height, *GetParam());
            EXPECT_TRUE(testframes::SameBits(got, want)) << got << " want " << want;
            // The same with the passes the tallies ask for.
            const y16index::TrimmedFrame trimmed =
                y16index::TrimFrame(f.data(), f.width, f.height, probe, *GetParam(), &store, &sums);
            const double again =
                y16index::NonUniformityByKernels(trimmed, f.data(), f.width, f.height, *GetParam());
            EXPECT_TRUE(testframes::SameBits(again, want)) << again << " want " << want;
        }
        // And the probe levels the library picks itself.
        const IndexofY16 whole = Evaluate(f, *GetParam());
        EXPECT_TRUE(testframes::SameBits(whole.nonUniformity, want));
    }
}

// Probe levels too far out, with fewer than the cut count of samples beyond
// them, ask for another pass; within the passes a call allows, the probes
// asked for must hold the cut levels, so that no frame falls through to the
// search from scratch, and still give the reference's figure. Probes moved
// out from the library's own by a little and by a lot, on frames of very
// different spreads.
TEST_P(KernelTable, ProbeBeyondTheCutIsMendedInAFewPasses) {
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

// The block kernels against the reference's row sums: rows of every width up
// to a few vectors and the widest, blocks of 1 to 9 rows (whole groups of four
// and the rows after them) and a whole batch, strided and contiguous, placed
// against an inaccessible page on either side so that a read beyond the
// block's first or last sample faults. Samples at 0 and 65535 push the
// shifted sums to their ends. Slots past `count` must stay as they were.
TEST_P(KernelTable, BlockKernelsGiveTheReferenceRowSums) {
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
                    for (const testframes::Fence fence :
                         {testframes::Fence::Before, testframes::Fence::After}) {
                        SCOPED_TRACE("width " + std::to_string(width) + " rows " +
                                     std::to_string(count) + " frame width " +
                                     std::to_string(frameWidth) + (extremes ? " extremes" : "") +
                                     (fence == testframes::Fence::After ? " fenced after"
                                                                        : " fenced before"));
                        const testframes::FencedFrame frame(f.samples, fence);
                        // After: the block ends at the frame's last sample.
                        const ptrdiff_t offset =
                            fence == testframes::Fence::After
                                ? static_cast<ptrdiff_t>(frameHeight - count) * frameWidth + margin
                                : 0;
                        const uint16_t* first = frame.data() + offset;
                        std::vector<uint32_t> sum(count + 4, kUntouched),
                            sumOnly(count + 4, kUntouched);
                        std::vector<uint64_t> sumSq(count + 4, kUntouched);
                        GetParam()->blockRows(first, width, count, frameWidth, sum.data(),
                                              sumSq.data());
                        GetParam()->blockRowSums(first, width, count, frameWidth, sumOnly.data());
                        for (int32_t r = 0; r < count; ++r) {
                            const uint16_t* row = f.data() + offset + r * frameWidth;
                            const uint32_t want =
                                static_cast<uint32_t>(reference::RowSum(row, width));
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

// The probe subsample's strip extremes against a plain minimum and maximum
// of each strip: strips back to back (stretch 32) and spread out, on noise
// and on frames of only 0 and 65535, fenced after so that a read past the
// last strip's end (the frame's last sample, when the stretch is 32) faults.
TEST_P(KernelTable, StripExtremesAreEachStripsLeastAndGreatest) {
    uint64_t seed = 500;
    for (const uint64_t stretch : {32, 33, 47, 500, 4096}) {
        for (const int64_t strips : {1, 2, 7, 64, 1024}) {
            for (const bool extremes : {false, true}) {
                const int32_t count = static_cast<int32_t>(stretch * strips);
                const Frame f = extremes ? testframes::Extremes(count, 1, seed)
                                         : testframes::FullRangeNoise(count, 1, seed);
                ++seed;
                const testframes::FencedFrame frame(f.samples, testframes::Fence::After);
                SCOPED_TRACE("stretch " + std::to_string(stretch) + " strips " +
                             std::to_string(strips) + (extremes ? " extremes" : ""));
                std::vector<uint16_t> least(strips + 1, 12345), greatest(strips + 1, 12345);
                GetParam()->stripExtremes(frame.data(), stretch, strips, least.data(),
                                          greatest.data());
                for (int64_t j = 0; j < strips; ++j) {
                    const uint16_t* strip =
                        y16index::subsample::ProbeStripStart(frame.data(), stretch, j);
                    ASSERT_LE(strip + y16index::kProbeStrip, frame.data() + count);
                    const auto [lo, hi] = std::minmax_element(strip, strip + y16index::kProbeStrip);
                    ASSERT_EQ(least[j], *lo) << "strip " << j;
                    ASSERT_EQ(greatest[j], *hi) << "strip " << j;
                }
                ASSERT_EQ(least[strips], 12345);
                ASSERT_EQ(greatest[strips], 12345);
            }
        }
    }
}

// The subsample's samples beyond a bound against a plain filter over the
// strips, below and above bounds at the ends of the range and inside it, with
// room for all of them and for a few (the kernel must stop after the strip
// that passes it), fenced after so that a read past the last strip faults.
TEST_P(KernelTable, StripsBeyondAreTheSamplesPastTheBoundInStripOrder) {
    const uint64_t stretch = 97;
    const int64_t strips = 200;
    const int32_t count = static_cast<int32_t>(stretch * strips);
    const Frame frames[] = {testframes::FullRangeNoise(count, 1, 61),
                            testframes::Thermal(count, 1, 62), testframes::Extremes(count, 1, 63)};
    for (const Frame& f : frames) {
        const testframes::FencedFrame frame(f.samples, testframes::Fence::After);
        std::vector<uint16_t> least(strips), greatest(strips);
        y16index::scalar::StripExtremes(frame.data(), stretch, strips, least.data(),
                                        greatest.data());
        for (const bool above : {false, true}) {
            const std::vector<uint16_t>& extremes = above ? greatest : least;
            std::vector<uint16_t> sorted = extremes;
            std::sort(sorted.begin(), sorted.end());
            for (const int bound :
                 {0, 1, 65534, 65535, int{sorted[3]}, int{sorted[100]}, int{sorted[196]}}) {
                for (const int room : {40, 1024}) {
                    SCOPED_TRACE(std::string(above ? "above " : "below ") + std::to_string(bound) +
                                 " room " + std::to_string(room));
                    std::vector<uint16_t> want;
                    for (int64_t j = 0; j < strips && static_cast<int>(want.size()) <= room; ++j) {
                        if (above ? extremes[j] <= bound : extremes[j] >= bound) continue;
                        const uint16_t* strip =
                            y16index::subsample::ProbeStripStart(frame.data(), stretch, j);
                        for (int i = 0; i < y16index::kProbeStrip; ++i)
                            if (above ? strip[i] > bound : strip[i] < bound)
                                want.push_back(strip[i]);
                    }
                    std::vector<uint16_t> got(room + y16index::kProbeStrip);
                    const int n = GetParam()->stripsBeyond(frame.data(), stretch, extremes.data(),
                                                           strips, static_cast<uint16_t>(bound),
                                                           above, got.data(), room);
                    ASSERT_EQ(n, static_cast<int>(want.size()));
                    got.resize(n);
                    ASSERT_EQ(got, want);
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EveryKernel, KernelTable,
                         ::testing::ValuesIn(testframes::AvailableKernelTables()),
                         [](const auto& info) { return std::string(info.param->name); });

}  // namespace
