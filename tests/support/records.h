// Bit-for-bit comparison of result records (support/bits.h), for GoogleTest.
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "GetIndexofY16.h"
#include "support/bits.h"

namespace testframes {

// Seventeen significant digits tell any two different finite doubles apart, so figures that differ
// in the last bit also print differently.
inline std::string Describe(const IndexofY16& r) {
    char text[256];
    std::snprintf(text, sizeof text,
                  "{halfDiff %d, mean %.17g, stdDev %.17g, nonUniformity %.17g, "
                  "contrastToNoise %.17g}",
                  r.halfDiff, r.mean, r.stdDev, r.nonUniformity, r.contrastToNoise);
    return text;
}

// Comparing bits makes 0.0 and -0.0 differ, which == would not. On a mismatch both records are
// printed whole, so the reader sees which figures moved.
inline ::testing::AssertionResult SameRecord(const IndexofY16& got, const IndexofY16& want) {
    if (got.halfDiff == want.halfDiff && SameBits(got.mean, want.mean) &&
        SameBits(got.stdDev, want.stdDev) && SameBits(got.nonUniformity, want.nonUniformity) &&
        SameBits(got.contrastToNoise, want.contrastToNoise))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "got " << Describe(got) << "\nwant " << Describe(want);
}

}  // namespace testframes
