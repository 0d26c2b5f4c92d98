/*
 * Turns the runs' means of a figure into a control chart and ranks the units that failed. ChartOf
 * leads: it gathers the finite means as points, takes centre and sigma from the baseline part, has
 * RuleBreaks flag the values, then hands the points to CapabilityOf, which reads the limits text
 * through RunLimits. NaN stands for a statistic that cannot be worked out, and callees test for it
 * rather than report an error. Points and units name runs by index, so the runs must keep their
 * order while a result is in use.
 */
#include "control.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "limits.h"

namespace y16tool {

namespace {

// +1 above centre + k sigma, -1 below centre - k sigma, else 0.
int Zone(double value, double centre, double sigma, double k) {
    // Both tests are strict, so a value exactly on the line is in zone 0.
    if (value > centre + k * sigma) return 1;
    if (value < centre - k * sigma) return -1;
    return 0;
}

// True when `side` is not 0 and at least `needed` of the `window` values
// ending at `last` lie in that zone beyond k sigma.
bool EnoughBeyond(const std::vector<double>& v, size_t last, size_t window, size_t needed,
                  double centre, double sigma, double k) {
    const int side = Zone(v[last], centre, sigma, k);
    // A point without a full window before it breaks nothing, even if the values so far fit. The
    // test also keeps last + 1 - window from wrapping below zero.
    if (side == 0 || last + 1 < window) return false;
    size_t count = 0;
    for (size_t j = last + 1 - window; j <= last; ++j)
        count += Zone(v[j], centre, sigma, k) == side;
    return count >= needed;
}

double Mean(const std::vector<double>& values) {
    double sum = 0;
    for (const double v : values) sum += v;
    return values.empty() ? NAN : sum / static_cast<double>(values.size());
}

double SampleSigma(const std::vector<double>& values) {
    if (values.size() < 2) return NAN;
    const double mean = Mean(values);
    double squares = 0;
    for (const double v : values) squares += (v - mean) * (v - mean);
    // Divides by n - 1, hence the need for two values.
    return std::sqrt(squares / static_cast<double>(values.size() - 1));
}

// The figure's limits in a run's limits text, named as the run named them.
std::string FigureLimits(const std::vector<Limit>& limits, const char* figure) {
    // The order of the limits is kept, so the same limits written in another order give another
    // text and count as different in CapabilityOf.
    std::string text;
    for (const Limit& limit : limits)
        if (limit.figure == figure) text += (text.empty() ? "" : ";") + limit.Name();
    return text;
}

Capability CapabilityOf(size_t figure, const std::vector<RunLine>& runs,
                        const std::vector<ChartPoint>& points) {
    Capability c;
    std::vector<Limit> chosen;
    // Goes back from the newest point and stops at the first run with a limit on this figure;
    // `chosen` then holds all of that run's limits, other figures' too, so the loop below filters
    // again.
    for (auto p = points.rbegin(); p != points.rend() && c.limitsText.empty(); ++p) {
        chosen = RunLimits(runs[p->run].limits);
        c.limitsText = FigureLimits(chosen, kFigureNames[figure]);
    }
    if (c.limitsText.empty()) return c;
    for (const Limit& limit : chosen) {
        if (limit.figure != kFigureNames[figure]) continue;
        // Several on one side: the tightest is the one that counts.
        if (limit.isMax)
            c.upper = std::isnan(c.upper) ? limit.value : std::min(c.upper, limit.value);
        else c.lower = std::isnan(c.lower) ? limit.value : std::max(c.lower, limit.value);
    }
    std::vector<double> values;
    // Only points judged by the same limits count, and they need not be neighbours: with limits A,
    // B, A the first and third values form one moving range.
    for (const ChartPoint& p : points)
        if (FigureLimits(RunLimits(runs[p.run].limits), kFigureNames[figure]) == c.limitsText)
            values.push_back(p.value);
    c.points = values.size();
    if (values.size() < 2) return c;
    c.mean = Mean(values);
    c.sigmaWithin = MovingRangeSigma(values);
    c.sigmaOverall = SampleSigma(values);
    // The distance from the mean to the nearer limit in units of 3 sigma. With mean 10, sigma 1
    // and limits 7 and 16 the sides give 1 and 2, so the index is 1. A side without a limit is
    // left out, as its NaN must not reach std::min.
    auto index = [&](double sigma) {
        const double upper = (c.upper - c.mean) / (3 * sigma),
                     lower = (c.mean - c.lower) / (3 * sigma);
        if (std::isnan(c.lower)) return upper;
        if (std::isnan(c.upper)) return lower;
        return std::min(upper, lower);
    };
    c.cpk = index(c.sigmaWithin);
    c.ppk = index(c.sigmaOverall);
    return c;
}

}  // namespace

double MovingRangeSigma(const std::vector<double>& values) {
    if (values.size() < 2) return NAN;
    double sum = 0;
    // 10, 12, 11 have ranges 2 and 1: their mean 1.5 over 1.128 gives a sigma of about 1.33.
    for (size_t i = 1; i < values.size(); ++i) sum += std::fabs(values[i] - values[i - 1]);
    return sum / static_cast<double>(values.size() - 1) / kMovingRangeD2;
}

std::vector<unsigned> RuleBreaks(const std::vector<double>& v, double centre, double sigma) {
    std::vector<unsigned> rules(v.size(), 0);
    // Without a sigma no rule is judged, not even rule 4, which needs only the centre.
    if (std::isnan(sigma)) return rules;
    for (size_t i = 0; i < v.size(); ++i) {
        if (Zone(v[i], centre, sigma, 3) != 0) rules[i] |= 1u;
        // With centre 10 and sigma 1, the values 12.5, 10, 12.2 break this at the third: it lies
        // above 12, and so does one of the two before it.
        if (EnoughBeyond(v, i, 3, 2, centre, sigma, 2)) rules[i] |= 2u;
        if (EnoughBeyond(v, i, 5, 4, centre, sigma, 1)) rules[i] |= 4u;
        // Sigma and k of 0 shrink the zone to the centre line itself; a value equal to the centre
        // is on neither side and interrupts the eight.
        if (EnoughBeyond(v, i, 8, 8, centre, 0, 0)) rules[i] |= 8u;
    }
    return rules;
}

Chart ChartOf(size_t figure, const std::vector<RunLine>& runs, const Baseline& baseline) {
    Chart chart;
    chart.figure = figure;
    std::vector<double> values, base;
    for (size_t r = 0; r < runs.size(); ++r) {
        const RunLine& run = runs[r];
        // A run without a finite mean (no frames, or an infinite figure) is no point.
        if (!std::isfinite(run.mean[figure])) continue;
        values.push_back(run.mean[figure]);
        // The current value is already in `values`, so with 20 baseline runs the 20th finite point
        // is still inside, and skipped runs use up no place. Days are YYYY-MM-DD, so comparing
        // them as text is comparing dates.
        const bool inBase = baseline.from.empty()
                                ? values.size() <= baseline.runs
                                : run.Day() >= baseline.from && run.Day() <= baseline.to;
        if (inBase) base.push_back(run.mean[figure]);
        chart.points.push_back(
            ChartPoint{r, run.mean[figure], run.min[figure], run.max[figure], 0, inBase});
    }
    chart.baselinePoints = base.size();
    if (base.size() >= 2) {
        chart.centre = Mean(base);
        chart.sigma = MovingRangeSigma(base);
    }
    // `values` and chart.points grew together, so index i means the same point in both.
    const std::vector<unsigned> rules = RuleBreaks(values, chart.centre, chart.sigma);
    for (size_t i = 0; i < rules.size(); ++i) chart.points[i].rules = rules[i];
    chart.capability = CapabilityOf(figure, runs, chart.points);
    return chart;
}

std::vector<Limit> RunLimits(const std::string& text) {
    std::vector<Limit> limits;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find(';', at);
        if (end == std::string::npos) end = text.size();
        const std::string piece = text.substr(at, end - at);
        // Steps over the semicolon; after the last piece this lies past the end and stops the
        // loop.
        at = end + 1;
        const size_t op = piece.find_first_of("<>");
        // Skips a piece without <= or >=, an empty one included; the size test comes before the
        // look at the next character.
        if (op == std::string::npos || op + 1 >= piece.size() || piece[op + 1] != '=') continue;
        // "stdDev<=980" goes to ParseLimit as "stdDev=980", with true for the < side.
        Limit limit;
        // A piece the gate would not take is not a limit here either.
        if (ParseLimit(piece.substr(0, op) + "=" + piece.substr(op + 2), piece[op] == '<', limit)
                .empty())
            limits.push_back(limit);
    }
    return limits;
}

std::vector<Unit> WorstUnits(const std::vector<RunLine>& runs, size_t count) {
    std::map<std::string, Unit> units;
    for (size_t r = 0; r < runs.size(); ++r) {
        // A run with a NULL label belongs to no unit, whereas an empty label is a unit of its own.
        if (!runs[r].hasLabel) continue;
        Unit& unit = units[runs[r].label];
        unit.label = runs[r].label;
        unit.runs.push_back(r);
        if (runs[r].verdict == "fail") ++unit.failedRuns;
        // Runs come in the order started, so the last one written wins; a run without a verdict
        // leaves the earlier one standing.
        if (!runs[r].verdict.empty()) unit.lastVerdict = runs[r].verdict;
    }
    std::vector<Unit> worst;
    for (auto& [label, unit] : units)
        if (unit.failedRuns > 0) worst.push_back(std::move(unit));
    // The map yields units by label and the sort is stable, so full ties stay in label order.
    std::stable_sort(worst.begin(), worst.end(), [](const Unit& a, const Unit& b) {
        const bool aFails = a.lastVerdict == "fail", bFails = b.lastVerdict == "fail";
        if (aFails != bFails) return aFails;
        if (a.failedRuns != b.failedRuns) return a.failedRuns > b.failedRuns;
        return a.runs.size() > b.runs.size();
    });
    if (worst.size() > count) worst.resize(count);
    return worst;
}

}  // namespace y16tool
