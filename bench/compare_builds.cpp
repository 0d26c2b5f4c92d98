// Two builds of the library side by side in one process: each is loaded into
// a namespace of its own (dlmopen), and each of the benchmark's cases calls
// them in turn, round after round, keeping the least time of a call of each
// (on the frames the benchmark makes, from the same seeds).
// Load on the machine then falls on both alike, which timing one build after
// the other does not give. Pin it to one core:
//   taskset -c 1 y16index_compare_builds OLD/libGetIndexofY16.so.1 NEW/libGetIndexofY16.so.1
#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "GetIndexofY16.h"
#include "cases.h"

namespace {

using Figures = IndexofY16 (*)(const uint16_t*, int32_t, int32_t, int32_t, int32_t, int32_t,
                               int32_t, int32_t, int32_t, int32_t, int32_t);

constexpr int kRounds = 200;
constexpr double kRoundMicroseconds = 2000;  // of calls a round and build

Figures Load(const char* path) {
    void* library = dlmopen(LM_ID_NEWLM, path, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        std::fprintf(stderr, "%s\n", dlerror());
        return nullptr;
    }
    return reinterpret_cast<Figures>(dlsym(library, "GetIndexofY16"));
}

// The time of one call, over `calls` calls on the case's frames in turn.
double MicrosecondsACall(Figures figures, const std::vector<benchcases::Frame>& frames,
                         const benchcases::Rects& r, int calls) {
    double sink = 0.0;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < calls; ++i) {
        const benchcases::Frame& f = frames[static_cast<size_t>(i) % frames.size()];
        sink += figures(f.data(), r.a[0], r.a[1], r.a[2], r.a[3], r.b[0], r.b[1], r.b[2], r.b[3],
                        f.width, f.height)
                    .mean;
    }
    const auto end = std::chrono::steady_clock::now();
    if (sink < 0) std::printf("impossible\n");  // keeps the calls
    return std::chrono::duration<double, std::micro>(end - start).count() / calls;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s OLD_LIBRARY NEW_LIBRARY\n", argv[0]);
        return 2;
    }
    const Figures before = Load(argv[1]), after = Load(argv[2]);
    if (before == nullptr || after == nullptr) return 1;
    std::printf("| case | before (us) | after (us) | after / before |\n|---|---|---|---|\n");
    for (const benchcases::Case& c : benchcases::Cases()) {
        std::vector<benchcases::Frame> frames;
        for (int i = 0; i < c.frames; ++i) frames.push_back(c.make(7 + static_cast<uint64_t>(i)));
        const benchcases::Rects r = benchcases::RectsFor(frames.front());
        const int calls = std::max(
            1, static_cast<int>(kRoundMicroseconds / MicrosecondsACall(after, frames, r, 3)));
        double least[2] = {1e300, 1e300};
        for (int round = 0; round < kRounds; ++round) {
            // Each build goes first in every other round.
            for (int k = 0; k < 2; ++k) {
                const int side = (round + k) % 2;
                least[side] = std::min(
                    least[side], MicrosecondsACall(side == 0 ? before : after, frames, r, calls));
            }
        }
        std::printf("| %s | %.2f | %.2f | %.3f |\n", c.name.c_str(), least[0], least[1],
                    least[1] / least[0]);
        std::fflush(stdout);
    }
    return 0;
}
