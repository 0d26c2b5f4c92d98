#include "cases.h"

namespace benchcases {

std::string Size(int32_t w, int32_t h) { return std::to_string(w) + "x" + std::to_string(h); }

std::vector<Case> Cases() {
    std::vector<Case> cases;
    const int32_t sizes[][2] = {{160, 120}, {640, 512}, {1280, 1024}, {3840, 2160}};
    for (const auto& s : sizes) {
        const int32_t w = s[0], h = s[1];
        cases.push_back({"thermal " + Size(w, h),
                         [=](uint64_t seed) { return testframes::Thermal(w, h, seed); }});
    }
    // The frames that could make it slow, at three sizes: the goal is within
    // twice the thermal time of the same size, and a cost that is fixed or
    // that grows with the frame shows at one end only.
    const int32_t hardSizes[][2] = {{160, 120}, {640, 512}, {1280, 1024}};
    for (const auto& s : hardSizes) {
        const int32_t w = s[0], h = s[1];
        const std::string size = Size(w, h);
        cases.push_back({"flat " + size, [=](uint64_t) { return testframes::Flat(w, h, 5000); }});
        cases.push_back({"noise " + size,
                         [=](uint64_t seed) { return testframes::FullRangeNoise(w, h, seed); }});
        cases.push_back(
            {"extremes " + size, [=](uint64_t seed) { return testframes::Extremes(w, h, seed); }});
        cases.push_back(
            {"bimodal " + size, [=](uint64_t seed) { return testframes::Bimodal(w, h, seed); }});
        // More dead (0) and hot (65535) pixels than the cut count: the cut
        // levels lie far from the rest of the samples.
        cases.push_back({"defects " + size, [=](uint64_t seed) {
                             return testframes::WithDefects(testframes::Thermal(w, h, seed), seed,
                                                            15, 15, testframes::Defects::AtTheEnds);
                         }});
        // Fewer dead and hot pixels, of many values, than two cut counts: the
        // cut levels lie among them, far from the rest of the samples.
        cases.push_back({"sparse defects " + size, [=](uint64_t seed) {
                             return testframes::WithDefects(testframes::Thermal(w, h, seed), seed,
                                                            8, 8, testframes::Defects::Spread);
                         }});
    }
    // At this size the bimodal frame's trimmed sum of squares passes 2^53.
    cases.push_back(
        {"thermal 3072x3072", [](uint64_t seed) { return testframes::Thermal(3072, 3072, seed); }});
    cases.push_back(
        {"bimodal 3072x3072", [](uint64_t seed) { return testframes::Bimodal(3072, 3072, seed); }});
    // Streams of different frames, one a call, as a test station sees them.
    // A frame evaluated over and over lets the processor learn where its
    // samples beyond the probes lie, which a stream does not.
    const int32_t streamSizes[][3] = {{160, 120, 64}, {640, 512, 16}};
    for (const auto& s : streamSizes) {
        const int32_t w = s[0], h = s[1];
        const std::string stream = Size(w, h) + ", " + std::to_string(s[2]) + " frames";
        cases.push_back({"thermal " + stream,
                         [=](uint64_t seed) { return testframes::Thermal(w, h, seed); }, s[2]});
        cases.push_back({"noise " + stream,
                         [=](uint64_t seed) { return testframes::FullRangeNoise(w, h, seed); },
                         s[2]});
    }
    return cases;
}

Rects RectsFor(const Frame& f) {
    const int32_t side = (f.width < f.height ? f.width : f.height) / 4;
    const int32_t cx = f.width / 2, cy = f.height / 2;
    return {{cx - side / 2, cy - side / 2, cx + side / 2, cy + side / 2},
            {side / 4, side / 4, side / 4 + side, side / 4 + side}};
}

}  // namespace benchcases
