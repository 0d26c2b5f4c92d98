// Bit-for-bit comparison of figures, for the tests and the fuzz target; any
// NaN matches any NaN, since the sign of a NaN made by 0/0 differs between
// processors.
#pragma once
#include <cmath>
#include <cstdint>
#include <cstring>

namespace testframes {

inline uint64_t Bits(double v) {
    uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return bits;
}

inline bool SameBits(double a, double b) {
    return (std::isnan(a) && std::isnan(b)) || Bits(a) == Bits(b);
}

}  // namespace testframes
