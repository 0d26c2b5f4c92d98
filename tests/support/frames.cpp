/*
 * Builds test frames and rectangles from a seeded generator. Each seeded frame function makes its
 * own Random, so its result depends on its arguments alone, while RandomRect advances the
 * generator its caller passes in. Every draw moves the state on, so adding, removing or reordering
 * draws changes all that follows, and with it any records kept from these frames.
 */
#include "frames.h"

#include <algorithm>
#include <cmath>

namespace testframes {

uint64_t Random::Next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// Takes the remainder by the size of the range, so hi must not be below lo; Between(0, 9999) is
// Next() % 10000.
int64_t Random::Between(int64_t lo, int64_t hi) {
    return lo + static_cast<int64_t>(Next() % static_cast<uint64_t>(hi - lo + 1));
}

// Next() >> 11 keeps 53 bits, which a double holds exactly. The factor is the square root of 3,
// undoing the variance of 1/3, and the result stays within about 3.46 * sigma of zero.
double Random::Noise(double sigma) {
    double sum = 0.0;
    for (int i = 0; i < 4; ++i) sum += static_cast<double>(Next() >> 11) * 0x1.0p-53 - 0.5;
    return sum * sigma * 1.7320508075688772;  // four uniforms on [-0.5, 0.5] have variance 1/3
}

// Limits the value before the cast, because converting a double outside the target's range is
// undefined.
static uint16_t Clamp(double v) {
    return static_cast<uint16_t>(std::min(65535.0, std::max(0.0, std::round(v))));
}

static Frame Blank(int32_t width, int32_t height) {
    Frame f;
    f.width = width;
    f.height = height;
    f.samples.assign(static_cast<size_t>(width) * height, 0);
    return f;
}

Frame Thermal(int32_t width, int32_t height, uint64_t seed) {
    Random random(seed);
    Frame f = Blank(width, height);
    const double level = static_cast<double>(random.Between(2000, 16000));
    const double gradX = random.Noise(300.0) / std::max(1, width);
    const double gradY = random.Noise(300.0) / std::max(1, height);
    const double sigma = static_cast<double>(random.Between(5, 60));
    const double discX = random.Between(0, width - 1), discY = random.Between(0, height - 1);
    const double discR = std::max(1.0, std::min(width, height) / 6.0);
    const double discHeat = static_cast<double>(random.Between(200, 3000));
    std::vector<double> columnOffset(width);
    for (auto& o : columnOffset) o = random.Noise(15.0);
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            double v = level + gradX * x + gradY * y + columnOffset[x] + random.Noise(sigma);
            if (std::hypot(x - discX, y - discY) < discR) v += discHeat;
            // Drawn for every sample, defect or not, so a defect does not shift the noise of later
            // samples. Each of the three kinds has a chance of one in 10,000.
            const uint64_t defect = random.Next() % 10000;
            if (defect == 0) v = 0.0;
            else if (defect == 1) v = 16383.0;
            else if (defect == 2) v = 65535.0;
            f.samples[static_cast<size_t>(y) * width + x] = Clamp(v);
        }
    }
    return f;
}

Frame Flat(int32_t width, int32_t height, uint16_t value) {
    Frame f = Blank(width, height);
    std::fill(f.samples.begin(), f.samples.end(), value);
    return f;
}

Frame FullRangeNoise(int32_t width, int32_t height, uint64_t seed) {
    Random random(seed);
    Frame f = Blank(width, height);
    for (auto& s : f.samples) s = static_cast<uint16_t>(random.Next() >> 48);
    return f;
}

Frame Extremes(int32_t width, int32_t height, uint64_t seed) {
    Random random(seed);
    Frame f = Blank(width, height);
    for (auto& s : f.samples) s = (random.Next() >> 63) ? 65535 : 0;
    return f;
}

Frame Bimodal(int32_t width, int32_t height, uint64_t seed) {
    Random random(seed);
    Frame f = Blank(width, height);
    for (auto& s : f.samples)
        s = Clamp((random.Next() >> 63) ? 300.0 + random.Noise(40.0)
                                        : 65200.0 + random.Noise(40.0));
    return f;
}

Frame FromRows(int32_t width, int32_t height, std::vector<uint16_t> samples) {
    Frame f;
    f.width = width;
    f.height = height;
    f.samples = std::move(samples);
    return f;
}

// One roll decides each sample: with dark 20 and bright 30, rolls 0 to 19 go dark, 20 to 49
// bright, and the rest keep their value. Spread draws a second number for each defect, so the same
// seed puts later defects elsewhere than AtTheEnds does.
Frame WithDefects(Frame f, uint64_t seed, int dark, int bright, Defects kind) {
    Random random(seed);
    for (uint16_t& v : f.samples) {
        const int64_t roll = random.Between(0, 9999);
        if (roll < dark)
            v = kind == Defects::AtTheEnds ? 0 : static_cast<uint16_t>(random.Between(0, 900));
        else if (roll < dark + bright)
            v = kind == Defects::AtTheEnds ? 65535
                                           : static_cast<uint16_t>(random.Between(60000, 65535));
    }
    return f;
}

// Needs a width and height of at least 1. Right and bottom are drawn from one past left and top,
// so no rectangle is empty. The default case takes two of the six rolls.
Rect RandomRect(Random& random, int32_t width, int32_t height) {
    switch (random.Between(0, 5)) {
        case 0: {  // one sample
            const int32_t x = random.Between(0, width - 1), y = random.Between(0, height - 1);
            return {x, y, x + 1, y + 1};
        }
        case 1: {  // one row
            const int32_t y = random.Between(0, height - 1);
            const int32_t l = random.Between(0, width - 1);
            return {l, y, static_cast<int32_t>(random.Between(l + 1, width)), y + 1};
        }
        case 2: {  // one column
            const int32_t x = random.Between(0, width - 1);
            const int32_t t = random.Between(0, height - 1);
            return {x, t, x + 1, static_cast<int32_t>(random.Between(t + 1, height))};
        }
        case 3:  // the whole frame
            return {0, 0, width, height};
        default: {  // anything
            const int32_t l = random.Between(0, width - 1), t = random.Between(0, height - 1);
            // Braced initialisers are evaluated left to right, which fixes the order of these two
            // draws; function arguments would not.
            return {l, t, static_cast<int32_t>(random.Between(l + 1, width)),
                    static_cast<int32_t>(random.Between(t + 1, height))};
        }
    }
}

}  // namespace testframes
