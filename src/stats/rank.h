// The r-th least or greatest of a few values, for the probe and cut levels.
#pragma once
#include <algorithm>
#include <cstdint>
#include <functional>

namespace y16index {

// The r-th least of n values (1 <= r <= n), reordering them.
inline uint16_t RthLeast(uint16_t* values, int n, int r) {
    std::nth_element(values, values + (r - 1), values + n);
    return values[r - 1];
}

// The r-th greatest.
inline uint16_t RthGreatest(uint16_t* values, int n, int r) {
    std::nth_element(values, values + (r - 1), values + n, std::greater<uint16_t>());
    return values[r - 1];
}

}  // namespace y16index
