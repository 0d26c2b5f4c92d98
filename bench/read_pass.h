// The yardsticks: vectorised passes that read and sum every sample.
#pragma once
#include <cstdint>

// Sum of `count` samples, with the widest vectors this processor runs.
uint64_t ReadPass(const uint16_t* samples, int64_t count);

// Sum of a frame's samples by the plain loop over its rows, as the compiler
// vectorises it (at -O3, with AVX2 where the processor has it). Slower than
// ReadPass: it widens every sample before adding, where ReadPass lets one
// multiply-add sum pairs of them.
uint64_t PlainReadPass(const uint16_t* samples, int32_t width, int32_t height);
