// Generated test frames. The generator is a fixed SplitMix64 so that the same
// seed gives the same frame on every platform and standard library.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "support/rect.h"

namespace testframes {

struct Frame {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint16_t> samples;
    const uint16_t* data() const { return samples.data(); }
};

class Random {
public:
    explicit Random(uint64_t seed) : state_(seed) {}
    uint64_t Next();
    // Uniform in [lo, hi], both inclusive.
    int64_t Between(int64_t lo, int64_t hi);
    // Roughly normal with deviation `sigma` (sum of four uniforms).
    double Noise(double sigma);

private:
    uint64_t state_;
};

// A camera-like frame: a level between 2,000 and 16,000, a gradient, a warm
// disc, temporal noise, fixed-pattern column offsets, dead pixels at 0 and hot
// pixels at 16,383 or 65,535.
Frame Thermal(int32_t width, int32_t height, uint64_t seed);
Frame Flat(int32_t width, int32_t height, uint16_t value);
Frame FullRangeNoise(int32_t width, int32_t height, uint64_t seed);
// Only the values 0 and 65,535.
Frame Extremes(int32_t width, int32_t height, uint64_t seed);
// Two populations near the ends of the range, so that the trimmed sum of
// squares of a large frame passes 2^53.
Frame Bimodal(int32_t width, int32_t height, uint64_t seed);
// Samples in frame order from a list, for worked examples.
Frame FromRows(int32_t width, int32_t height, std::vector<uint16_t> samples);

// Sensor defects in `f`: of each 10,000 samples about `dark` go dark and
// `bright` bright (chosen by `seed`), either all at the ends of the range (0
// and 65,535) or spread over 0..900 and 60,000..65,535. More than the cut
// count puts the cut levels far from the rest of the samples.
enum class Defects { AtTheEnds, Spread };
Frame WithDefects(Frame f, uint64_t seed, int dark, int bright, Defects kind);

// A rectangle of a random shape inside the frame.
Rect RandomRect(Random& random, int32_t width, int32_t height);

}  // namespace testframes
