/*
 * Counts the samples per level, then finds the extremes and cut levels by walking the counters
 * from both ends.
 */
#include "levels.h"

namespace y16tool {

Levels FrameLevels(const uint16_t* samples, size_t count) {
    Levels levels;
    levels.histogram.assign(65536, 0);
    for (size_t i = 0; i < count; ++i) ++levels.histogram[samples[i]];
    int v = 0;
    while (v < 65535 && levels.histogram[v] == 0) ++v;
    levels.min = static_cast<uint16_t>(v);
    v = 65535;
    while (v > 0 && levels.histogram[v] == 0) --v;
    levels.max = static_cast<uint16_t>(v);
    const size_t k = count / 1000;
    if (k == 0) return levels;
    size_t seen = 0;
    // Stops at the level holding the k-th smallest sample: with k = 2, one sample at 10 and five
    // at 12, low is 12.
    for (v = 0; seen + levels.histogram[v] < k; ++v) seen += levels.histogram[v];
    levels.low = static_cast<uint16_t>(v);
    seen = 0;
    for (v = 65535; seen + levels.histogram[v] < k; --v) seen += levels.histogram[v];
    levels.high = static_cast<uint16_t>(v);
    return levels;
}

}  // namespace y16tool
