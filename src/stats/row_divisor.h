// Exact division of row sums by a width that is fixed for a call, as a
// multiply: it comes once a row, and a hardware division costs several times
// more than the rest of a short row's bookkeeping.
#pragma once
#include <cstdint>

namespace y16index {

struct RowDivisor {
    uint32_t divisor;
    uint64_t magic;  // ceil(2^64 / divisor), for divisors of 2 and more
};

inline RowDivisor MakeRowDivisor(uint32_t divisor) {
    return {divisor, divisor < 2 ? 0 : UINT64_MAX / divisor + 1};
}

// n / divisor, truncated. With magic = (2^64 + e) / divisor, 0 <= e < divisor,
// n * magic / 2^64 exceeds n / divisor by n e / (divisor 2^64), which is less
// than 1 / divisor for every n below 2^32: too little to reach the next
// integer.
inline uint32_t DivideRowSum(uint32_t n, RowDivisor by) {
#if defined(__SIZEOF_INT128__)
    if (by.divisor < 2) return n;
    return static_cast<uint32_t>((static_cast<unsigned __int128>(n) * by.magic) >> 64);
#else
    return n / by.divisor;
#endif
}

}  // namespace y16index
