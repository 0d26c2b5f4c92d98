// A C++ host built with find_package(GetIndexofY16): the worked example, and
// the one exception the library raises, caught across the shared library.
#include <cstdio>
#include <new>
#include <vector>
#include "GetIndexofY16.h"

int main() {
    std::vector<uint16_t> frame(16);
    for (int i = 0; i < 16; ++i) frame[i] = static_cast<uint16_t>(10 * (i / 4) + i % 4);

    const IndexofY16 r = GetIndexofY16(frame.data(), 2, 2, 4, 4, 0, 0, 2, 2, 4, 4);
    if (r.halfDiff != 20 || r.contrastToNoise != 4.356649189097367) {
        std::fprintf(stderr, "cpp host: got halfDiff %d contrastToNoise %.17g\n", r.halfDiff,
                     r.contrastToNoise);
        return 1;
    }
    try {
        // Region A spans -1 columns by 1 row: a negative element count.
        GetIndexofY16(frame.data(), 1, 0, 0, 1, 0, 0, 2, 2, 4, 4);
    } catch (const std::bad_array_new_length&) {
        std::puts("caught std::bad_array_new_length");
        return 0;
    }
    std::fprintf(stderr, "cpp host: no std::bad_array_new_length for a negative rectangle\n");
    return 1;
}
