// The loop behind PlainReadPass, as a plain C++ loop writes it: each row
// summed into 32 bits (a row of 65,535 samples of 65,535 still fits), left to
// the compiler to vectorise. Compiled once for the baseline and once with
// AVX2, so it has internal linkage.
#pragma once
#include <cstdint>

namespace {

uint64_t SumRowsPlainly(const uint16_t* samples, int32_t width, int32_t height) {
    uint64_t total = 0;
    for (int32_t y = 0; y < height; ++y) {
        const uint16_t* row = samples + static_cast<int64_t>(y) * width;
        uint32_t rowSum = 0;
        for (int32_t x = 0; x < width; ++x) rowSum += row[x];
        total += rowSum;
    }
    return total;
}

}  // namespace
