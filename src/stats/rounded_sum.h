// A double sum of integers, emulated exactly in integers. Past 2^53 each add
// of a sum of squares rounds, and the order of the adds decides the last bits;
// these give the same bits as the adds in order, some of them without doing
// the adds one by one.
#pragma once
#include <cstdint>

namespace y16index {

// fl(s + t) under round-to-nearest-even, for integers s and t exact in a
// double (s a double's value, t below 2^53), while s + t < 2^64.
inline uint64_t RoundedAdd(uint64_t s, uint64_t t) {
    const uint64_t x = s + t;
    const int bits = 64 - __builtin_clzll(x | 1);
    if (bits <= 53) return x;
    const uint64_t unit = uint64_t{1} << (bits - 53);  // the spacing of doubles at x
    const uint64_t rest = x & (unit - 1);
    const uint64_t down = x - rest;
    const uint64_t half = unit >> 1;
    return rest > half || (rest == half && (down & unit) != 0) ? down + unit : down;
}

// The result of adding to s, one by one in double, squares of integers whose
// total is `squares`, `odd` of them odd: where every partial sum stays below
// 2^55 it follows from those two counts alone. Between 2^53 and 2^54 doubles
// are even: an even square (a multiple of 4) adds exactly, and an odd one
// (1 more than a multiple of 8) lands halfway and rounds to the multiple of
// 4, up by 1 for the first odd square if s was 2 more than a multiple of 4
// and down by 1 for every other. Between 2^54 and 2^55 doubles are multiples
// of 4, and each odd square rounds down by 1. False when the partial sums
// may leave those ranges; the squares must then be added one by one.
inline bool AddSquaresInOrder(uint64_t s, uint64_t squares, uint64_t odd, uint64_t* sum) {
    const uint64_t p53 = uint64_t{1} << 53, p54 = p53 << 1, p55 = p54 << 1;
    if (s + squares <= p53) {
        *sum = s + squares;  // no partial sum rounds
    } else if (s >= p53 && s + squares + 2 < p54) {
        *sum = s + squares - odd + (odd > 0 && (s & 3) == 2 ? 2 : 0);
    } else if (s >= p54 && s + squares < p55) {
        *sum = s + squares - odd;
    } else {
        return false;
    }
    return true;
}

}  // namespace y16index
