/*
 * Gives figures and limits their text and looks figures up by name. A name becomes an index
 * through FigureIndex, and FigureAt reads the value at that index, so the order of kFigureNames
 * and the cases of FigureAt must change together.
 */
#include "verdict.h"

namespace y16tool {

namespace {

// Each entry of `which` must be a valid index into `limits`; none gives "". Two limits could read
// "mean>=10;stdDev<=5".
std::string JoinNames(const std::vector<Limit>& limits, const std::vector<size_t>& which) {
    std::string out;
    for (const size_t i : which) {
        if (!out.empty()) out += ';';
        out += limits[i].Name();
    }
    return out;
}

}  // namespace

std::string Limit::Name() const { return figure + (isMax ? "<=" : ">=") + valueText; }

const std::array<const char*, kFigureCount> kFigureNames = {"halfDiff", "mean", "stdDev",
                                                            "nonUniformity", "contrastToNoise"};

double FigureAt(const IndexofY16& figures, size_t figure) {
    switch (figure) {
        case 0: return static_cast<double>(figures.halfDiff);
        case 1: return figures.mean;
        case 2: return figures.stdDev;
        case 3: return figures.nonUniformity;
        // Any index from 4 up lands here, so FigureValue turns away kFigureCount, the answer for
        // an unknown name, before calling.
        default: return figures.contrastToNoise;
    }
}

size_t FigureIndex(std::string_view name) {
    for (size_t k = 0; k < kFigureCount; ++k)
        if (name == kFigureNames[k]) return k;
    return kFigureCount;
}

bool FigureValue(const IndexofY16& f, const std::string& figure, double& value) {
    const size_t k = FigureIndex(figure);
    if (k == kFigureCount) return false;
    value = FigureAt(f, k);
    return true;
}

std::string FailedText(const std::vector<Limit>& limits, const Verdict& verdict) {
    return JoinNames(limits, verdict.failed);
}

std::string LimitsText(const std::vector<Limit>& limits) {
    std::vector<size_t> all(limits.size());
    for (size_t i = 0; i < all.size(); ++i) all[i] = i;
    return JoinNames(limits, all);
}

}  // namespace y16tool
