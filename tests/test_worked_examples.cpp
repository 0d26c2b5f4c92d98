// The worked examples of the figures, each a row of a table.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include "GetIndexofY16.h"
#include "stats/plain.h"
#include "support/frames.h"
#include "support/records.h"

using testframes::Frame;
using testframes::FromRows;
using testframes::SameBits;

namespace {

// Converts to the int32_t column as well as to the double ones, so one name serves all five
// figures of a row.
const auto kAny = std::nullopt;  // a figure the example says nothing about
// NaN is unequal to itself, so EXPECT_EQ could not check the rows that expect it; they go through
// SameBits like the other doubles.
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// Rows run 0..3, 10..13, 20..23 and 30..33. The 2x2 block at the bottom right (22, 23, 32, 33) has
// the truncated mean 27, the one at the top left (0, 1, 10, 11) has 5. About 5 the squares sum to
// 25 + 16 + 25 + 36 = 102, so the contrast is 22 / sqrt(102 / 4) = 4.3566.
Frame Ramp4x4() {  // the sample at column x, row y is 10 * y + x
    std::vector<uint16_t> s;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) s.push_back(static_cast<uint16_t>(10 * y + x));
    return FromRows(4, 4, s);
}

// With 100 over 40 the halves differ by 60, the mean is 70 and each sample lies 30 from it. A
// region inside one half is flat, so its deviation is 0 and the contrast becomes an infinity that
// takes the sign of A's mean less B's.
Frame Halves(uint16_t upper, uint16_t lower) {  // 8 x 6, upper half one value, lower another
    std::vector<uint16_t> s(48, upper);
    // Sample 24 starts the fourth row: 3 rows of 8 stay with the upper value.
    for (int i = 24; i < 48; ++i) s[i] = lower;
    return FromRows(8, 6, s);
}

// A frame of 500s with the given odd values spread over it.
Frame Spikes(std::vector<uint16_t> odd, int32_t width, int32_t height) {
    std::vector<uint16_t> s(static_cast<size_t>(width) * height, 500);
    // The positions are 0, 37, 74 and so on, wrapped at the end of the frame. They are distinct
    // for the short lists used here; in a frame of 999 samples (27 * 37) they would repeat after
    // 27 values and overwrite earlier ones.
    for (size_t i = 0; i < odd.size(); ++i) s[i * 37 % s.size()] = odd[i];
    return FromRows(width, height, s);
}

// One row of the table: a frame, the regions A and B, and the figures expected for them. The
// initialisers go by position, so a new field must be added to every row in the same place.
struct Example {
    const char* name;
    Frame frame;
    testframes::Rect a, b;
    // An empty optional leaves its figure unchecked, so a row states only what its example is
    // about.
    std::optional<int32_t> halfDiff;
    std::optional<double> mean, stdDev, nonUniformity, contrastToNoise;
};

// Right and bottom are exclusive, so this covers all four samples.
const testframes::Rect kWhole2x2{0, 0, 2, 2};

// The table is laid out by hand, a row an example.
// clang-format off
std::vector<Example> Examples() {
    // In the first row the mean 10 / 4 is truncated to 2, and the deviation is taken about that 2:
    // (1 + 0 + 1 + 4) / 4 = 1.5 under the root. The frames of 999 and 1000 samples stand on either
    // side of the size at which the extremes start to be dropped: with 999 the spikes 100 and 900
    // still count, 2 * 400 * 400 = 320000 over 999 samples, and with 1000 they leave only 500s and
    // a figure of 0.
    return {
        {"2x2 frame", FromRows(2, 2, {1, 2, 3, 4}), kWhole2x2, kWhole2x2,
         2, 2.0, std::sqrt(1.5), std::sqrt(1.5) / 2.0, 0.0},
        {"row-wise truncation", FromRows(3, 2, {1, 2, 4, 7, 7, 8}), {0, 0, 3, 2}, {0, 0, 3, 2},
         kAny, 4.0, kAny, kAny, 0.0},
        {"flat frame", testframes::Flat(40, 30, 1234), {0, 0, 40, 30}, {0, 0, 40, 30},
         0, 1234.0, 0.0, kNaN, kNaN},
        {"odd height ignores the middle row", FromRows(3, 3, {1, 1, 1, 50, 50, 50, 9, 9, 9}),
         {0, 0, 1, 1}, {0, 0, 1, 1}, 8, kAny, kAny, kAny, kAny},
        {"4x4 ramp, halves", Ramp4x4(), {2, 2, 4, 4}, {0, 0, 2, 2},
         20, kAny, kAny, kAny, 4.356649189097367},
        {"4x4 ramp, regions exchanged", Ramp4x4(), {0, 0, 2, 2}, {2, 2, 4, 4},
         20, kAny, kAny, kAny, -4.356649189097367},
        {"4x4 ramp, one sample against one column", Ramp4x4(), {3, 3, 4, 4}, {0, 0, 1, 4},
         kAny, kAny, kAny, kAny, 1.6099689437998486},
        {"one row a half", FromRows(3, 2, {1, 2, 4, 7, 8, 9}), {0, 0, 3, 1}, {0, 1, 3, 2},
         6, kAny, kAny, kAny, kAny},
        {"bright top, dark bottom", Halves(100, 40), {0, 0, 8, 3}, {0, 3, 8, 6},
         60, 70.0, 30.0, kAny, kInf},
        {"dark top, bright bottom", Halves(40, 100), {0, 0, 8, 3}, {0, 3, 8, 6},
         60, 70.0, 30.0, kAny, -kInf},
        {"threshold 0 keeps all but 0 and 65535", FromRows(3, 2, {0, 10, 20, 30, 65535, 40}),
         {0, 0, 3, 2}, {0, 0, 3, 2}, kAny, kAny, kAny, std::sqrt(125.0) / 25.0, 0.0},
        {"999 samples keep their extremes", Spikes({100, 900}, 37, 27), {0, 0, 37, 27},
         {0, 0, 37, 27}, kAny, kAny, kAny, std::sqrt(320000.0 / 999.0) / 500.0, kAny},
        {"999 samples drop 0 and 65535", Spikes({0, 65535}, 37, 27), {0, 0, 37, 27},
         {0, 0, 37, 27}, kAny, kAny, kAny, 0.0, kAny},
        {"1000 samples drop their minimum and maximum", Spikes({100, 900}, 40, 25),
         {0, 0, 40, 25}, {0, 0, 40, 25}, kAny, kAny, kAny, 0.0, kAny},
        {"2000 samples: dead and hot pixels move the cuts inward",
         Spikes({0, 65535, 300, 700}, 50, 40), {0, 0, 50, 40}, {0, 0, 50, 40},
         kAny, kAny, kAny, 0.0, kAny},
        {"flat 1000 samples accept nothing", testframes::Flat(40, 25, 7), {0, 0, 40, 25},
         {0, 0, 40, 25}, 0, 7.0, 0.0, kNaN, kNaN},
    };
}
// clang-format on

TEST(WorkedExamples, FiguresOfTheExportedCall) {
    for (const Example& e : Examples()) {
        // Names the row in every failure below, as all rows share the same check lines.
        SCOPED_TRACE(e.name);
        const IndexofY16 r =
            GetIndexofY16(e.frame.data(), e.a.left, e.a.top, e.a.right, e.a.bottom, e.b.left,
                          e.b.top, e.b.right, e.b.bottom, e.frame.width, e.frame.height);
        if (e.halfDiff) {
            EXPECT_EQ(r.halfDiff, *e.halfDiff);
        }
        // The three arrays are read with one index, so their order must stay the same.
        const double got[] = {r.mean, r.stdDev, r.nonUniformity, r.contrastToNoise};
        const std::optional<double> want[] = {e.mean, e.stdDev, e.nonUniformity, e.contrastToNoise};
        const char* field[] = {"mean", "stdDev", "nonUniformity", "contrastToNoise"};
        for (int i = 0; i < 4; ++i)
            if (want[i]) {
                EXPECT_TRUE(SameBits(got[i], *want[i]))
                    << field[i] << ": got " << got[i] << ", want " << *want[i];
            }
    }
}

// The samples 0 and 65535 are left out, which leaves 10, 20, 30 and 40: mean 25, squares 225 + 25
// + 25 + 225 = 500, and sqrt(500 / 4) / 25 = 0.4472.
TEST(WorkedExamples, StatedDecimalsOfTheTrimmedFigure) {
    const Frame f = FromRows(3, 2, {0, 10, 20, 30, 65535, 40});
    const IndexofY16 r = GetIndexofY16(f.data(), 0, 0, 3, 2, 0, 0, 3, 2, 3, 2);
    EXPECT_NEAR(r.nonUniformity, 0.447213595499958, 1e-15);
}

TEST(WorkedExamples, PlainIntMeanAndDeviation) {
    const std::vector<uint16_t> two{1, 2, 3, 4};
    EXPECT_EQ(y16index::plain::IntMean(two.data(), 2, 2, 2), 2.0);
    EXPECT_EQ(y16index::plain::Deviation(two.data(), 2, 2, 2, 2.0), std::sqrt(1.5));
    const std::vector<uint16_t> three{1, 2, 4, 7, 7, 8};
    EXPECT_EQ(y16index::plain::IntMean(three.data(), 3, 2, 3), 4.0);
    const uint16_t one = 4321;
    EXPECT_EQ(y16index::plain::IntMean(&one, 1, 1, 1), 4321.0);
    EXPECT_EQ(y16index::plain::Deviation(&one, 1, 1, 1, 4321.0), 0.0);
    // The sum of this row is 32768 * 65535 = 2147450880, just below the largest 32-bit signed
    // integer, 2147483647.
    const std::vector<uint16_t> full(32768, 65535);
    EXPECT_EQ(y16index::plain::IntMean(full.data(), 32768, 1, 32768), 65535.0);
    const std::vector<uint16_t> tens(12, 10);
    // The deviation is taken about the mean passed in, not the block's own: tens about 7 give 3,
    // where their own mean would give 0.
    EXPECT_EQ(y16index::plain::Deviation(tens.data(), 4, 3, 4, 7.0), 3.0);
    // A strided block is the same as its contiguous copy.
    const std::vector<uint16_t> frame{9, 1, 2, 9, 9, 3, 4, 9};
    // Starting at the second sample with a stride of 4 picks 1, 2 and 3, 4; the 9s lie outside the
    // block and would raise the mean if they were read.
    EXPECT_EQ(y16index::plain::IntMean(frame.data() + 1, 2, 2, 4), 2.0);
    EXPECT_EQ(y16index::plain::Deviation(frame.data() + 1, 2, 2, 4, 2.0), std::sqrt(1.5));
}

// halfDiff carries no sign, so exchanging the upper and lower halves must not change it. The
// regions are single samples because no other figure is compared.
TEST(WorkedExamples, SwappingTheHalvesKeepsHalfDiff) {
    for (int32_t height : {2, 7, 64}) {
        Frame f = testframes::Thermal(33, height, 1000u + height);
        const IndexofY16 before = GetIndexofY16(f.data(), 0, 0, 1, 1, 0, 0, 1, 1, 33, height);
        const int32_t half = height / 2;
        // Row r changes places with row height - half + r. At height 7, half is 3: rows 0 to 2
        // swap with rows 4 to 6, and the middle row 3 stays.
        for (int32_t r = 0; r < half; ++r)
            for (int32_t x = 0; x < 33; ++x)
                std::swap(f.samples[r * 33 + x], f.samples[(height - half + r) * 33 + x]);
        const IndexofY16 after = GetIndexofY16(f.data(), 0, 0, 1, 1, 0, 0, 1, 1, 33, height);
        EXPECT_EQ(before.halfDiff, after.halfDiff) << "height " << height;
    }
}

}  // namespace
