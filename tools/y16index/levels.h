// The frame's histogram and its cut levels at one per mille from each end,
// for the report's contrast stretch and histogram plot.
#ifndef Y16INDEX_TOOL_LEVELS_H
#define Y16INDEX_TOOL_LEVELS_H

#include <cstddef>
#include <cstdint>
#include <vector>

struct Levels {
    std::vector<uint32_t> histogram;  // 65536 counters
    uint16_t low = 0, high = 65535;   // k-th smallest and k-th largest, k = count / 1000
    uint16_t min = 0, max = 0;
};

Levels FrameLevels(const uint16_t* samples, size_t count);

#endif
