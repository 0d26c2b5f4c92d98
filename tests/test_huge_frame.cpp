// A frame of more than 2^31 - 1 samples: sample counts, indices and sums that
// would wrap in 32 bits. The frame is fenced like the other out-of-limit
// cases; its pages stay the shared zero page except the last row, so it costs
// little memory.
#include <gtest/gtest.h>

#include <cmath>

#include "GetIndexofY16.h"
#include "support/fenced.h"

namespace {

TEST(HugeFrame, MoreThan2To31SamplesDoNotWrap) {
    const int32_t width = 65536, height = 32769;  // 2,147,549,184 samples
    // A whole number of pages, so an inaccessible page lies right before the
    // first sample and right after the last: one placement has both fences.
    const testframes::FencedFrame fenced(
        static_cast<size_t>(width) * height, testframes::Fence::After, [&](uint16_t* samples) {
            uint16_t* lastRow = samples + static_cast<size_t>(height - 1) * width;
            for (int32_t x = 0; x < width; ++x) lastRow[x] = 65535;
        });
    const uint16_t* frame = fenced.data();

    // A: the last row, beyond 2^31 samples from the start; B: two rows of zeros.
    const IndexofY16 r =
        GetIndexofY16(frame, 0, height - 1, width, height, 0, 0, width, 2, width, height);
    // Lower half: rows 16385..32768, one of them 65535: total 65535 / 16384 rows.
    EXPECT_EQ(r.halfDiff, 3);
    EXPECT_EQ(r.mean, 1.0);  // 65535 / 32769 rows
    // 32768 rows of (0 - 1)^2, then one row of 65534^2; every partial sum exact.
    EXPECT_EQ(r.stdDev, std::sqrt((32768.0 + 65534.0 * 65534.0) / 32769.0));
    // 2,147,549 samples a cut: the zeros reach it from both ends.
    EXPECT_TRUE(std::isnan(r.nonUniformity));
    EXPECT_EQ(r.contrastToNoise, HUGE_VAL);
}

}  // namespace
