#include "stats/ordered_sum.h"

#include <cstddef>

#include "stats/rounded_sum.h"

namespace y16index {
namespace {

// SquaresAbout over a row's accepted samples.
uint64_t RowSquares(const AcceptedSums& a, int64_t mean) {
    return SquaresAbout(a.count, a.sum, a.sumSq, static_cast<uint64_t>(mean));
}

}  // namespace

// Up to the row where the exact running sum would pass 2^53 every partial
// double sum is exact, so that part is the exact integer; from there on
// rounding depends on the order. That row is found from the end, where the
// exact sums of the last rows tell how far back it lies. From it on, each
// row's adds are emulated in integers: whole rows at once from their exact
// sums where the rounding allows that, else sample by sample.
double OrderedSquareSum(const uint16_t* frame, int32_t width, int32_t height, CutLevels cut,
                        int64_t mean, uint64_t total, const Kernels& kernels) {
    const uint64_t limit = uint64_t{1} << 53;
    uint64_t prefix = total;  // the exact sum over the rows before row r
    int32_t r = height;
    while (prefix > limit) {
        --r;
        const AcceptedSums a = kernels.acceptedRow(frame + static_cast<ptrdiff_t>(r) * width, width,
                                                   cut.low, cut.high);
        prefix -= RowSquares(a, mean);
    }
    uint64_t sq = prefix;
    for (; r < height; ++r) {
        const uint16_t* row = frame + static_cast<ptrdiff_t>(r) * width;
        const AcceptedSums a = kernels.acceptedRow(row, width, cut.low, cut.high);
        // v - mean is odd where v and the mean differ in parity.
        const uint64_t odd = (mean & 1) != 0 ? a.count - a.odd : a.odd;
        if (AddSquaresInOrder(sq, RowSquares(a, mean), odd, &sq)) continue;
        for (int32_t x = 0; x < width; ++x) {
            const int32_t v = row[x];
            if (cut.low < v && v < cut.high) {
                const int64_t d = v - mean;
                sq = RoundedAdd(sq, static_cast<uint64_t>(d * d));
            }
        }
    }
    return static_cast<double>(sq);  // a double's value, so exact
}

}  // namespace y16index
