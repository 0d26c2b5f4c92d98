// A minimal C++ host: evaluates a generated frame, then shows the one
// exception the library raises, for a rectangle of negative size.
#include <cstdint>
#include <iostream>
#include <new>
#include <vector>

#include "GetIndexofY16.h"

int main() {
    const int32_t width = 320, height = 240;
    std::vector<uint16_t> frame(static_cast<size_t>(width) * height);
    // A ramp of 3 a column plus a checkerboard of 40-pixel tiles, 400 apart; the highest sample,
    // 5000 + 957 + 400 = 6357, fits 16 bits.
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            frame[static_cast<size_t>(y) * width + x] =
                static_cast<uint16_t>(5000 + 3 * x + ((x / 40 + y / 40) % 2) * 400);

    // Both squares start on tiles without the 400, so only the ramp parts them: 3 * 40 = 120
    // between matching samples.
    const IndexofY16 r = GetIndexofY16(frame.data(), 40, 40, 80, 80, 0, 0, 40, 40, width, height);
    // 17 significant digits are enough to read a double back exactly.
    std::cout.precision(17);
    std::cout << "halfDiff " << r.halfDiff << "\nmean " << r.mean << "\nstdDev " << r.stdDev
              << "\nnonUniformity " << r.nonUniformity << "\ncontrastToNoise " << r.contrastToNoise
              << "\n";
    try {
        // Left 80 and right 40 make a width of -40. Reaching the next line means nothing was
        // thrown, and the program then exits with 1.
        GetIndexofY16(frame.data(), 80, 40, 40, 80, 0, 0, 40, 40, width, height);
        std::cerr << "a rectangle of negative size was accepted\n";
        return 1;
    } catch (const std::bad_array_new_length&) {
        std::cout << "negative rectangle: std::bad_array_new_length, as documented\n";
    }
    return 0;
}
