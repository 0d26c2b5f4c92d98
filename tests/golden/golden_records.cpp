/*
 * Runs GetIndexofY16 over a fixed table of generated frames, three rectangle pairs to a frame, and
 * carries the results to and from lines of text. EvaluateAll yields the cases in table order,
 * Format turns one into a line, and Parse reads such lines back. Floating-point figures travel as
 * the hex of their bits, so a record read back can be compared exactly, NaN and infinities
 * included.
 */
#include "golden_records.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <sstream>

#include "support/frames.h"

using testframes::Frame;
using testframes::Rect;

namespace golden {
namespace {

struct Source {
    const char* kind;
    Frame (*make)(int32_t width, int32_t height, uint64_t seed);
    int32_t width, height;
    uint64_t seed;
};

// Gives flat frames the signature that the table's make pointer needs; the value must fit 16 bits,
// as the cast drops the rest.
Frame FlatOf(int32_t width, int32_t height, uint64_t value) {
    return testframes::Flat(width, height, static_cast<uint16_t>(value));
}

// Sizes with odd tails for any vector width, frames on both sides of the
// one-per-mille cut count, every kind of generated content, flat frames for
// the NaN and infinite figures, and one frame whose trimmed sum of squares
// passes 2^53. For flat frames the seed is the sample value.
const Source kSources[] = {
    {"thermal", testframes::Thermal, 1, 2, 1},
    {"thermal", testframes::Thermal, 3, 2, 2},
    {"thermal", testframes::Thermal, 7, 3, 3},
    {"thermal", testframes::Thermal, 16, 16, 4},
    {"thermal", testframes::Thermal, 37, 27, 5},
    {"thermal", testframes::Thermal, 40, 25, 6},
    {"thermal", testframes::Thermal, 161, 121, 7},
    {"thermal", testframes::Thermal, 384, 288, 8},
    {"thermal", testframes::Thermal, 640, 512, 9},
    {"thermal", testframes::Thermal, 1001, 3, 10},
    {"thermal", testframes::Thermal, 1, 4097, 11},
    {"thermal", testframes::Thermal, 32768, 2, 12},
    {"noise", testframes::FullRangeNoise, 999, 2, 20},
    {"noise", testframes::FullRangeNoise, 40, 25, 21},
    {"noise", testframes::FullRangeNoise, 640, 512, 22},
    {"extremes", testframes::Extremes, 1000, 2, 30},
    {"extremes", testframes::Extremes, 50, 40, 31},
    {"bimodal", testframes::Bimodal, 160, 120, 40},
    {"bimodal", testframes::Bimodal, 3072, 3072, 41},
    {"flat", FlatOf, 3, 2, 0},
    {"flat", FlatOf, 40, 25, 65535},
    {"flat", FlatOf, 160, 120, 2000},
};

std::string LtrbText(Rect r) {
    // Four numbers of up to 11 characters, three commas and the terminator take 48 bytes at most.
    char text[64];
    std::snprintf(text, sizeof text, "%d,%d,%d,%d", r.left, r.top, r.right, r.bottom);
    return text;
}

// Copying the bytes keeps the exact pattern, where a numeric conversion would round and a pointer
// cast would break the aliasing rules.
uint64_t Bits(double v) {
    uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return bits;
}

double FromBits(uint64_t bits) {
    double v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

}  // namespace

std::vector<Case> EvaluateAll() {
    std::vector<Case> cases;
    for (const Source& s : kSources) {
        const Frame f = s.make(s.width, s.height, s.seed);
        // The flipped bits give the rectangles a seed other than the frame's own.
        testframes::Random random(s.seed ^ 0x5EEDull);
        const Rect whole{0, 0, f.width, f.height};
        const Rect some = testframes::RandomRect(random, f.width, f.height);
        // Braced lists evaluate from left to right, so the calls on the one generator come in a
        // fixed order. Moving or adding a call could change the later rectangles, and with them
        // the case names.
        const Rect pairs[][2] = {{whole, some},
                                 {testframes::RandomRect(random, f.width, f.height),
                                  testframes::RandomRect(random, f.width, f.height)},
                                 {some, testframes::RandomRect(random, f.width, f.height)}};
        for (const auto& pair : pairs) {
            const Rect a = pair[0], b = pair[1];
            Case c;
            c.name = std::string(s.kind) + " " + std::to_string(s.width) + "x" +
                     std::to_string(s.height) + " seed " + std::to_string(s.seed) + " A " +
                     LtrbText(a) + " B " + LtrbText(b);
            c.record = GetIndexofY16(f.data(), a.left, a.top, a.right, a.bottom, b.left, b.top,
                                     b.right, b.bottom, f.width, f.height);
            cases.push_back(c);
        }
    }
    return cases;
}

std::string Format(const Case& c) {
    char fields[128];
    // The fields take 8 + 4 * 17 = 76 characters. The unsigned cast writes a negative halfDiff as
    // its two's complement, -1 as ffffffff.
    std::snprintf(fields, sizeof fields,
                  "%08" PRIx32 " %016" PRIx64 " %016" PRIx64 " %016" PRIx64 " %016" PRIx64,
                  static_cast<uint32_t>(c.record.halfDiff), Bits(c.record.mean),
                  Bits(c.record.stdDev), Bits(c.record.nonUniformity),
                  Bits(c.record.contrastToNoise));
    return c.name + " = " + fields;
}

// Cases are appended to what the vector holds. At the first malformed line that line goes to
// `bad`, and the cases read before it stay in the vector.
bool Parse(const std::string& text, std::vector<Case>* cases, std::string* bad) {
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        // Text with CRLF line ends leaves a carriage return here, which would otherwise pass for
        // content on a blank line.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        // The first separator ends the name, so a name must not contain " = " itself.
        const size_t split = line.find(" = ");
        uint32_t halfDiff;
        uint64_t mean, stdDev, nonUniformity, contrastToNoise;
        char rest;
        // The test for npos comes first, so the offset is used only when a separator was found.
        // Exactly 5 conversions must succeed: a missing field gives fewer, and trailing text fills
        // `rest` and gives 6.
        if (split == std::string::npos ||
            std::sscanf(line.c_str() + split + 3,
                        "%8" SCNx32 " %16" SCNx64 " %16" SCNx64 " %16" SCNx64 " %16" SCNx64 " %c",
                        &halfDiff, &mean, &stdDev, &nonUniformity, &contrastToNoise, &rest) != 5) {
            *bad = line;
            return false;
        }
        Case c;
        c.name = line.substr(0, split);
        c.record = IndexofY16{};
        c.record.halfDiff = static_cast<int32_t>(halfDiff);
        c.record.mean = FromBits(mean);
        c.record.stdDev = FromBits(stdDev);
        c.record.nonUniformity = FromBits(nonUniformity);
        c.record.contrastToNoise = FromBits(contrastToNoise);
        cases->push_back(c);
    }
    return true;
}

}  // namespace golden
