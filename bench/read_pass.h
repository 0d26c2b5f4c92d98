// The yardstick: one vectorised pass that reads and sums every sample.
#pragma once
#include <cstdint>

// Sum of `count` samples, with the widest vectors this processor runs.
uint64_t ReadPass(const uint16_t* samples, int64_t count);
