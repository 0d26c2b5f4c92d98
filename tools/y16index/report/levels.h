// The frame's histogram and its cut levels at one per mille from each end,
// for the report's contrast stretch and histogram plot.
#ifndef Y16INDEX_TOOL_REPORT_LEVELS_H
#define Y16INDEX_TOOL_REPORT_LEVELS_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace y16tool {

struct Levels {
    std::vector<uint32_t> histogram;  // 65536 counters
    uint16_t low = 0, high = 65535;   // k-th smallest and k-th largest, k = count / 1000
    uint16_t min = 0, max = 0;
};

Levels FrameLevels(const uint16_t* samples, size_t count);

// Frames of fewer than 1,000 samples cut nothing (their cut levels are 0 and
// 65535), so they are stretched between their own minimum and maximum.
inline bool CutsAnything(size_t count) { return count / 1000 > 0; }

// The levels a frame's picture is stretched between.
struct Stretch {
    uint16_t low, high;
};
inline Stretch StretchOf(const Levels& levels, size_t count) {
    return CutsAnything(count) ? Stretch{levels.low, levels.high} : Stretch{levels.min, levels.max};
}

}  // namespace y16tool

#endif
