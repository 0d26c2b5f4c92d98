// Spread of a block of samples about a given centre.
#pragma once
#include <cstddef>
#include <cstdint>

namespace y16index {

// sqrt( sum over rows of (sum over the row of (v - centre)^2) / width, / rows ),
// every sum in double precision and in frame order: row by row, each row in
// column order, the division by `width` per row. That order is what makes the
// figure the same to the last bit everywhere. Callers pass width, rows >= 1.
double Deviation(const uint16_t* block, int32_t width, int32_t rows, ptrdiff_t stride,
                 double centre);

}  // namespace y16index
