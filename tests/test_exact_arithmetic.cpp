// Exact integer stand-ins for floating-point and division steps: each must
// give what the operation it replaces gives, bit for bit.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "stats/rounded_sum.h"
#include "stats/row_divisor.h"
#include "support/frames.h"

namespace {

// Past 2^53 the trimmed sum of squares is emulated in integers. Each add must
// round as a double add does, and whole runs of adds taken at once must end
// where adding them one by one in double ends, from either side of 2^53,
// 2^54 and 2^55 and with odd and even squares in any mix.
TEST(RoundedSum, MatchesDoubleAddsInOrder) {
    const uint64_t p53 = uint64_t{1} << 53;
    const uint64_t starts[] = {
        p53 - 70000,     p53 - 1,     p53,         p53 + 2,          p53 + 6,
        2 * p53 - 40000, 2 * p53 - 2, 2 * p53,     2 * p53 + 4,      2 * p53 + 12,
        4 * p53 - 50000, 4 * p53,     4 * p53 + 8, uint64_t{1} << 61};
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
        // clang-format off
        std::vector<uint32_t> numerators = {0, 1, d - 1, d, d + 1, 0x7FFFFFFFu, 0xFFFFFFFFu,
                                            0xFFFFFFFFu / d * d, 0xFFFFFFFFu / d * d - 1};
        // clang-format on
        for (int i = 0; i < 2000; ++i) {
            numerators.push_back(static_cast<uint32_t>(random.Next()));
            numerators.push_back(static_cast<uint32_t>(random.Between(1, 65535 * 32768 / d)) * d -
                                 static_cast<uint32_t>(random.Between(0, 1)));
        }
        for (const uint32_t n : numerators)
            ASSERT_EQ(y16index::DivideRowSum(n, by), n / d) << n << " / " << d;
    }
}

// Every width a row can have, each at the sums where its quotient steps up
// (q d - 1, q d) at both ends of the range, the largest row sum (65535 d)
// and the largest sums below 2^31.
TEST(RowDivisor, EveryRowWidthAtItsQuotientSteps) {
    for (uint32_t d = 1; d <= 32768; ++d) {
        const y16index::RowDivisor by = y16index::MakeRowDivisor(d);
        const uint32_t top = 65535 * d;
        // clang-format off
        const uint32_t sums[] = {0,       1,       d - 1,   d,          d + 1,
                                 2 * d - 1, 2 * d, top - d, top - d + 1, top - 1,
                                 top,     top / 2, 0x7FFFFFFFu - 0x7FFFFFFFu % d - 1,
                                 0x7FFFFFFFu - 0x7FFFFFFFu % d, 0x7FFFFFFFu};
        // clang-format on
        for (const uint32_t n : sums)
            ASSERT_EQ(y16index::DivideRowSum(n, by), n / d) << n << " / " << d;
    }
}

}  // namespace
