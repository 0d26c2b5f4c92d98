// The benchmark's cases: the frames it times the library on, and the
// rectangles it passes, shared by the benchmark and the driver that compares
// two builds of the library.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "support/frames.h"

namespace benchcases {

using testframes::Frame;

// A frame of the kind, made from a seed; `frames` of them, of successive
// seeds, are evaluated in turn.
struct Case {
    std::string name;
    std::function<Frame(uint64_t seed)> make;
    int frames = 1;
};

std::string Size(int32_t w, int32_t h);

// Every case, in the order the summary lists them.
std::vector<Case> Cases();

// The rectangles: a signal square in the middle, a reference square beside it.
struct Rects {
    int32_t a[4], b[4];
};
Rects RectsFor(const Frame& f);

}  // namespace benchcases
