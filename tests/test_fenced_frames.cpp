// Calls on frames fenced by inaccessible pages and mapped read-only: within
// the documented limits the frame is only read and the record depends on
// nothing but the arguments; outside them the results are the defined ones.
// Either way nothing outside the frame is read.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "GetIndexofY16.h"
#include "reference/reference.h"
#include "support/fenced.h"
#include "support/frames.h"
#include "support/records.h"

using testframes::Fence;
using testframes::FencedFrame;
using testframes::Rect;

namespace {

IndexofY16 Call(const uint16_t* y16, Rect a, Rect b, int32_t width, int32_t height) {
    return GetIndexofY16(y16, a.left, a.top, a.right, a.bottom, b.left, b.top, b.right, b.bottom,
                         width, height);
}

void ExpectNoFrame(const IndexofY16& r) {
    EXPECT_EQ(r.halfDiff, 0);
    EXPECT_TRUE(std::isnan(r.mean));
    EXPECT_TRUE(std::isnan(r.stdDev));
    EXPECT_TRUE(std::isnan(r.nonUniformity));
    EXPECT_TRUE(std::isnan(r.contrastToNoise));
}

const Rect kUnit{0, 0, 1, 1};

const Fence kFences[] = {Fence::Before, Fence::After};

// The fences themselves: without them every case below would pass unseen.
// WebAssembly's linear memory has no protected pages and no separate process
// to die in: there the cases below check the results only.
#if GTEST_HAS_DEATH_TEST
TEST(FencedFrameDeathTest, ReadsBeyondEitherEndAndWritesFault) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::vector<uint16_t> samples(37, 1);
    const FencedFrame before(samples, Fence::Before), after(samples, Fence::After);
    const FencedFrame nothing({}, Fence::Before);
    const auto read = [](const uint16_t* p) { return *static_cast<const volatile uint16_t*>(p); };
    EXPECT_EQ(read(before.data()) + read(before.data() + 36), 2);
    EXPECT_EQ(read(after.data()) + read(after.data() + 36), 2);
    EXPECT_DEATH(read(before.data() - 1), "");
    EXPECT_DEATH(read(after.data() + 37), "");
    EXPECT_DEATH(read(nothing.data()), "");
    EXPECT_DEATH(*const_cast<volatile uint16_t*>(after.data()) = 2, "");
}
#endif

TEST(FrameUntouched, ReadOnlyFrameAndRepeatableRecords) {
    const testframes::Frame frames[] = {testframes::Thermal(640, 512, 9),
                                        testframes::Thermal(3, 2, 10),
                                        testframes::Extremes(50, 40, 11)};
    for (const auto& f : frames) {
        for (const Fence fence : kFences) {
            const FencedFrame frame(f.samples, fence);
            const auto call = [&] {
                return Call(frame.data(), {0, 0, f.width, 1}, {0, 1, f.width, f.height}, f.width,
                            f.height);
            };
            const IndexofY16 first = call();
            const IndexofY16 second = call();
            EXPECT_TRUE(testframes::SameRecord(first, second));
            // Where pages cannot be made read-only (WebAssembly), only this shows a write.
            EXPECT_TRUE(std::equal(f.samples.begin(), f.samples.end(), frame.data()));
        }
    }
}

TEST(OutOfContract, NoFrameIsNotRead) {
    ExpectNoFrame(Call(nullptr, kUnit, kUnit, 4, 4));
    const struct {
        int32_t width, height;
    } sizes[] = {{0, 4}, {-1, 4}, {4, 1}, {4, 0}, {4, -3}, {INT32_MIN, INT32_MIN}, {0, 0}};
    for (const Fence fence : kFences) {
        // A pointer to an inaccessible page: any read would fault.
        const FencedFrame nothing({}, fence);
        for (const auto s : sizes) {
            SCOPED_TRACE(std::to_string(s.width) + "x" + std::to_string(s.height));
            ExpectNoFrame(Call(nothing.data(), kUnit, kUnit, s.width, s.height));
        }
    }
}

TEST(OutOfContract, RectanglesNotInsideTheFrameGiveNaN) {
    const testframes::Frame f = testframes::Thermal(13, 9, 5);
    const Rect inside{2, 1, 6, 5};
    const Rect bad[] = {
        {3, 3, 3, 7},         {3, 3, 7, 3},         {0, 0, 0, 0},    // empty
        {6, 5, 2, 1},         {13, 9, 0, 0},                         // inverted on both axes
        {-1, 0, 4, 4},        {0, -1, 4, 4},        {10, 0, 14, 4},  // reaching outside
        {0, 6, 4, 10},        {13, 0, 14, 1},       {-5, -5, -1, -1},
        {0, 0, INT32_MAX, 9}, {INT32_MIN, 0, 0, 9}, {0, 0, 13, 10},
    };
    for (const Fence fence : kFences) {
        const FencedFrame frame(f.samples, fence);
        const IndexofY16 want = reference::Evaluate(f.data(), 0, 0, 13, 9, 0, 0, 13, 9, 13, 9);
        for (const Rect r : bad) {
            SCOPED_TRACE(std::to_string(r.left) + "," + std::to_string(r.top) + "," +
                         std::to_string(r.right) + "," + std::to_string(r.bottom));
            for (const auto& [a, b] :
                 {std::pair{r, inside}, std::pair{inside, r}, std::pair{r, r}}) {
                const IndexofY16 got = Call(frame.data(), a, b, 13, 9);
                EXPECT_EQ(got.halfDiff, want.halfDiff);
                EXPECT_TRUE(testframes::SameBits(got.mean, want.mean));
                EXPECT_TRUE(testframes::SameBits(got.stdDev, want.stdDev));
                EXPECT_TRUE(testframes::SameBits(got.nonUniformity, want.nonUniformity));
                EXPECT_TRUE(std::isnan(got.contrastToNoise));
            }
        }
    }
}

TEST(OutOfContract, NegativeSampleCountThrowsBeforeReading) {
    const Rect negative[] = {
        {5, 0, 2, 4}, {0, 5, 4, 2}, {0, 0, -1, 1}, {INT32_MAX, 0, INT32_MIN, 1}};
    for (const Fence fence : kFences) {
        const FencedFrame nothing({}, fence);
        for (const Rect r : negative) {
            EXPECT_THROW(Call(nothing.data(), r, kUnit, 8, 8), std::bad_array_new_length);
            EXPECT_THROW(Call(nothing.data(), kUnit, r, 8, 8), std::bad_array_new_length);
            EXPECT_THROW(Call(nullptr, r, r, 0, 0), std::bad_array_new_length);
        }
    }
}

// Row sums of 70,000 samples of 60,000 pass 2^31; 32-bit sums would wrap.
TEST(OutOfContract, WideRowsDoNotWrap) {
    const int32_t width = 70000;
    std::vector<uint16_t> samples(2 * width, 60000);
    std::fill(samples.begin() + width, samples.end(), 50000);
    for (const Fence fence : kFences) {
        const FencedFrame frame(samples, fence);
        const IndexofY16 r = Call(frame.data(), {0, 0, width, 1}, {0, 1, width, 2}, width, 2);
        EXPECT_EQ(r.halfDiff, 10000);
        EXPECT_EQ(r.mean, 55000.0);
        EXPECT_EQ(r.stdDev, 5000.0);
        EXPECT_EQ(r.contrastToNoise, HUGE_VAL);    // region B is flat at 50,000
        EXPECT_TRUE(std::isnan(r.nonUniformity));  // two levels, both at a cut: nothing accepted
    }
}

// 70,000 rows: the total of the row means passes 2^31.
TEST(OutOfContract, TallFramesDoNotWrap) {
    const int32_t height = 70000;
    std::vector<uint16_t> samples(2 * height);
    for (int32_t y = 0; y < height; ++y)
        samples[2 * y] = samples[2 * y + 1] = y % 2 ? 65533 : 65535;
    for (const Fence fence : kFences) {
        const FencedFrame frame(samples, fence);
        const IndexofY16 r = Call(frame.data(), {0, 0, 2, height}, {0, 0, 2, height}, 2, height);
        EXPECT_EQ(r.halfDiff, 0);
        EXPECT_EQ(r.mean, 65534.0);
        EXPECT_EQ(r.stdDev, 1.0);
        EXPECT_TRUE(std::isnan(r.nonUniformity));
        EXPECT_EQ(r.contrastToNoise, 0.0);
    }
}

}  // namespace
