// The whole call against the literal reference, every figure bit for bit,
// over generated frames of every kind and rectangles of every shape: once
// through each set of row kernels this processor runs, and once through the
// plain forms, which serve frames past the kernels' limits and must agree
// within them too.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "GetIndexofY16.h"
#include "reference/reference.h"
#include "stats/evaluate.h"
#include "stats/plain.h"
#include "support/frames.h"
#include "support/kernel_tables.h"
#include "support/records.h"

using testframes::Frame;
using testframes::Rect;

namespace {

// One way the library computes the figures: a kernel table, or the plain forms.
struct Form {
    std::string name;
    const y16index::Kernels* kernels;  // null for the plain forms
};

// Its name in a test's parameter, rather than its bytes.
void PrintTo(const Form& form, std::ostream* out) { *out << form.name; }

std::vector<Form> AllForms() {
    std::vector<Form> forms;
    for (const y16index::Kernels* kernels : testframes::AvailableKernelTables())
        forms.push_back({kernels->name, kernels});
    forms.push_back({"plain", nullptr});
    return forms;
}

class Differential : public ::testing::TestWithParam<Form> {
protected:
    IndexofY16 Library(const Frame& f, Rect a, Rect b) const {
        if (GetParam().kernels == nullptr)
            return y16index::plain::Evaluate(f.data(), {a.left, a.top, a.right, a.bottom},
                                             {b.left, b.top, b.right, b.bottom}, f.width, f.height);
        return y16index::Evaluate(*GetParam().kernels, f.data(), a.left, a.top, a.right, a.bottom,
                                  b.left, b.top, b.right, b.bottom, f.width, f.height);
    }
    void ExpectSameAsReference(const std::string& name, const Frame& f, uint64_t seed,
                               int rects = 6) const;
};
IndexofY16 Reference(const Frame& f, Rect a, Rect b) {
    return reference::Evaluate(f.data(), a.left, a.top, a.right, a.bottom, b.left, b.top, b.right,
                               b.bottom, f.width, f.height);
}

// Random rectangles of every shape, plus equal and overlapping pairs.
std::vector<std::pair<Rect, Rect>> RectanglePairs(const Frame& f, uint64_t seed, int count) {
    testframes::Random random(seed);
    std::vector<std::pair<Rect, Rect>> pairs;
    for (int i = 0; i < count; ++i) {
        const Rect a = testframes::RandomRect(random, f.width, f.height);
        const Rect b = testframes::RandomRect(random, f.width, f.height);
        pairs.push_back({a, b});
    }
    const Rect whole{0, 0, f.width, f.height};
    const Rect some = testframes::RandomRect(random, f.width, f.height);
    pairs.push_back({some, some});
    pairs.push_back({whole, some});
    pairs.push_back({some, whole});
    return pairs;
}

void Differential::ExpectSameAsReference(const std::string& name, const Frame& f, uint64_t seed,
                                         int rects) const {
    SCOPED_TRACE(name + " " + std::to_string(f.width) + "x" + std::to_string(f.height));
    for (const auto& [a, b] : RectanglePairs(f, seed, rects)) {
        ASSERT_TRUE(testframes::SameRecord(Library(f, a, b), Reference(f, a, b)))
            << "A " << a.left << "," << a.top << "," << a.right << "," << a.bottom << " B "
            << b.left << "," << b.top << "," << b.right << "," << b.bottom;
    }
}

struct Size {
    int32_t width, height;
};

TEST_P(Differential, ThermalFramesOfManySizes) {
    const Size sizes[] = {{1, 2},     {2, 2},     {1, 3},     {5, 2},      {7, 3},
                          {16, 16},   {37, 27},   {40, 25},   {7, 143},    {50, 40},
                          {160, 120}, {384, 288}, {640, 512}, {1, 4097},   {32768, 2},
                          {2, 32768}, {32768, 3}, {1, 32768}, {32768, 40}, {37, 2300}};
    uint64_t seed = 1;
    for (const Size s : sizes) {
        for (int i = 0; i < 2; ++i, ++seed)
            ExpectSameAsReference("thermal", testframes::Thermal(s.width, s.height, seed), seed);
    }
}

TEST_P(Differential, FramesAroundTheCutThresholds) {
    // 999, 1,000, 1,001 and 2,000 samples: the one-per-mille count is 0, 1, 1 and 2.
    const Size sizes[] = {{37, 27},  {999, 2}, {40, 25},  {1000, 1}, {7, 143},
                          {1001, 1}, {50, 40}, {2000, 1}, {2, 1000}};
    uint64_t seed = 100;
    for (const Size s : sizes) {
        if (s.height < 2) continue;
        ExpectSameAsReference("thermal", testframes::Thermal(s.width, s.height, seed), seed);
        ExpectSameAsReference("noise", testframes::FullRangeNoise(s.width, s.height, seed), seed);
        ExpectSameAsReference("extremes", testframes::Extremes(s.width, s.height, seed), seed);
        ++seed;
    }
}

TEST_P(Differential, FlatFullRangeExtremeAndBimodalFrames) {
    uint64_t seed = 200;
    for (const uint16_t v : {0, 1, 2000, 65534, 65535}) {
        ExpectSameAsReference("flat", testframes::Flat(3, 2, v), seed++);
        ExpectSameAsReference("flat", testframes::Flat(40, 25, v), seed++);
        ExpectSameAsReference("flat", testframes::Flat(160, 120, v), seed++);
    }
    ExpectSameAsReference("noise", testframes::FullRangeNoise(640, 512, seed), seed);
    ExpectSameAsReference("extremes", testframes::Extremes(640, 512, seed), seed);
    ExpectSameAsReference("bimodal", testframes::Bimodal(160, 120, seed), seed);
    ExpectSameAsReference("hot column", testframes::Flat(32768, 4, 65535), seed);
}

// The trimmed sum of squares of this frame passes 2^53, where a double sum is
// no longer exact and its order decides the last bits.
TEST_P(Differential, TrimmedSumOfSquaresBeyond2To53) {
    const Frame f = testframes::Bimodal(3072, 3072, 77);
    const IndexofY16 want = Reference(f, {0, 0, 3072, 3072}, {100, 100, 200, 300});
    // The fixture must really be in that regime. The trimmed sum is at least
    // the sum about the exact mean of all samples, less what the cut samples
    // (2 per mille, each below 65535^2) can contribute.
    double sum = 0.0, sumSq = 0.0;
    for (const uint16_t v : f.samples) sum += v;
    const double mean = sum / f.samples.size();
    for (const uint16_t v : f.samples) sumSq += (v - mean) * (v - mean);
    const double cutShare = 0.002 * f.samples.size() * 65535.0 * 65535.0;
    ASSERT_GT(sumSq - cutShare, 9007199254740992.0);
    EXPECT_TRUE(testframes::SameRecord(Library(f, {0, 0, 3072, 3072}, {100, 100, 200, 300}), want));
}

INSTANTIATE_TEST_SUITE_P(EveryForm, Differential, ::testing::ValuesIn(AllForms()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
