#include "stats/deviation.h"

#include <cmath>

namespace y16index {

double Deviation(const uint16_t* block, int32_t width, int32_t rows, ptrdiff_t stride,
                 double centre) {
    double total = 0.0;
    for (int32_t r = 0; r < rows; ++r) {
        const uint16_t* row = block + r * stride;
        double rowSq = 0.0;
        for (int32_t x = 0; x < width; ++x) {
            const double d = static_cast<double>(row[x]) - centre;
            rowSq = rowSq + d * d;
        }
        total = total + rowSq / static_cast<double>(width);
    }
    return std::sqrt(total / static_cast<double>(rows));
}

}  // namespace y16index
