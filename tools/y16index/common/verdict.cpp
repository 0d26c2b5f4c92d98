/*
 * Names limits and looks up a frame's figures by name. A verdict holds only indices, so its text
 * can be built only with the same list of limits, in the same order, that it was judged by.
 */
#include "verdict.h"

namespace y16tool {

namespace {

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

bool FigureValue(const IndexofY16& f, const std::string& figure, double& value) {
    static const char* const kFigures[] = {"halfDiff", "mean", "stdDev", "nonUniformity",
                                           "contrastToNoise"};
    // Must keep the order of kFigures, as the index found there picks the value here. An unknown
    // name leaves `value` untouched.
    const double values[] = {static_cast<double>(f.halfDiff), f.mean, f.stdDev, f.nonUniformity,
                             f.contrastToNoise};
    for (size_t i = 0; i < sizeof kFigures / sizeof kFigures[0]; ++i) {
        if (figure == kFigures[i]) {
            value = values[i];
            return true;
        }
    }
    return false;
}

std::string FailedText(const std::vector<Limit>& limits, const Verdict& verdict) {
    return JoinNames(limits, verdict.failed);
}

std::string LimitsText(const std::vector<Limit>& limits) {
    // Every index in order, so that JoinNames serves both the full list and the failed ones.
    std::vector<size_t> all(limits.size());
    for (size_t i = 0; i < all.size(); ++i) all[i] = i;
    return JoinNames(limits, all);
}

}  // namespace y16tool
