// The frame is only read, and a call depends on nothing but its arguments.
#include <gtest/gtest.h>

#include "GetIndexofY16.h"
#include "support/fenced.h"
#include "support/frames.h"
#include "support/records.h"

namespace {

// Evaluates three generated frames twice each, with the samples against an inaccessible page on
// either side, then checks that both records agree and the samples are unchanged.
TEST(FrameUntouched, ReadOnlyFrameAndRepeatableRecords) {
    const testframes::Frame frames[] = {testframes::Thermal(640, 512, 9),
                                        testframes::Thermal(3, 2, 10),
                                        testframes::Extremes(50, 40, 11)};
    for (const auto& f : frames) {
        for (const auto fence : {testframes::Fence::Before, testframes::Fence::After}) {
            // Mapped read-only: a write faults.
            const testframes::FencedFrame frame(f.samples, fence);
            // Row 0 is one region and rows 1 to height - 1 the other, so a frame needs two rows;
            // at 3x2 each region is a single row.
            const auto call = [&] {
                return GetIndexofY16(frame.data(), 0, 0, f.width, 1, 0, 1, f.width, f.height,
                                     f.width, f.height);
            };
            const IndexofY16 first = call();
            const IndexofY16 second = call();
            EXPECT_TRUE(testframes::SameRecord(first, second));
            // Still catches a write on targets whose pages cannot be made read-only.
            EXPECT_TRUE(std::equal(f.samples.begin(), f.samples.end(), frame.data()));
        }
    }
}

}  // namespace
