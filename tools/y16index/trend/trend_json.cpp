// The trend as JSON for other programs, and as a short summary for a terminal.
#include <cmath>
#include <cstdio>

#include "text.h"
#include "trend.h"

namespace y16tool {

namespace {

// Shortest round-trip digits; null for what JSON cannot hold.
std::string JsonNumber(double v) { return std::isfinite(v) ? FormatDouble(v) : "null"; }

// An empty string comes out as null, so a filter or verdict that is not set reads as absent.
// Fields passed straight to JsonString stay strings even when they are empty.
std::string JsonText(const std::string& text) { return text.empty() ? "null" : JsonString(text); }

// Gives a fraction, not a percentage: 45 of 50 is 0.9. With a whole of 0 there is no share, and
// null stands in for the NaN that 0/0 would give.
std::string Share(uint64_t part, uint64_t whole) {
    return whole == 0 ? "null"
                      : FormatDouble(static_cast<double>(part) / static_cast<double>(whole));
}

// Returns the members without braces, so that callers can put a day, a station or nothing in front
// of them and close the object themselves.
std::string YieldFields(uint64_t units, uint64_t firstPass, uint64_t finalPass, uint64_t retests) {
    return "\"units\":" + std::to_string(units) + ",\"firstPass\":" + std::to_string(firstPass) +
           ",\"finalPass\":" + std::to_string(finalPass) +
           ",\"retests\":" + std::to_string(retests) +
           ",\"firstPassYield\":" + Share(firstPass, units) +
           ",\"finalYield\":" + Share(finalPass, units);
}

// `key` names the member that holds t.key, "day" or "station". The last element is the grand
// total, which TrendJson writes apart, so the loop leaves it out. Writing the bound as i + 1 <
// size() keeps an empty vector from wrapping round to a huge count.
std::string Totals(const std::vector<YieldTotal>& totals, const char* key) {
    std::string s = "[";
    for (size_t i = 0; i + 1 < totals.size(); ++i) {
        const YieldTotal& t = totals[i];
        s += std::string(i ? "," : "") + "{\"" + key + "\":" + JsonString(t.key) + "," +
             YieldFields(t.units, t.firstPass, t.finalPass, t.retests) + "}";
    }
    return s + "]";
}

// Bit k of the mask stands for rule k + 1, so a mask of 5 (bits 0 and 2) gives [1,3] and a mask of
// 0 gives [].
std::string Rules(unsigned rules) {
    std::string s = "[";
    // The text starts as "[", so a length above 1 means that a number is already there and a comma
    // is due.
    for (int k = 0; k < kRuleCount; ++k)
        if (rules & (1u << k)) s += (s.size() > 1 ? "," : "") + std::to_string(k + 1);
    return s + "]";
}

// The control limits are not stored in the chart but worked out here as centre ± 3 sigma: centre
// 10 and sigma 0.5 give 8.5 and 11.5. When sigma is not finite, both limits and sigma itself come
// out as null.
std::string ChartJson(const Chart& c, const std::vector<RunLine>& runs) {
    const Capability& k = c.capability;
    std::string s = "{\"centre\":" + JsonNumber(c.centre) + ",\"sigma\":" + JsonNumber(c.sigma) +
                    ",\"lcl\":" + JsonNumber(c.centre - 3 * c.sigma) +
                    ",\"ucl\":" + JsonNumber(c.centre + 3 * c.sigma) +
                    ",\"baselinePoints\":" + std::to_string(c.baselinePoints) +
                    ",\"capability\":{\"limits\":" + JsonText(k.limitsText) +
                    ",\"lower\":" + JsonNumber(k.lower) + ",\"upper\":" + JsonNumber(k.upper) +
                    ",\"points\":" + std::to_string(k.points) + ",\"mean\":" + JsonNumber(k.mean) +
                    ",\"sigmaWithin\":" + JsonNumber(k.sigmaWithin) +
                    ",\"sigmaOverall\":" + JsonNumber(k.sigmaOverall) +
                    ",\"cpk\":" + JsonNumber(k.cpk) + ",\"ppk\":" + JsonNumber(k.ppk) +
                    "},\"points\":[";
    for (size_t i = 0; i < c.points.size(); ++i) {
        // p.run is an index into `runs`, not a run's id. The id is looked up here, so `runs` must
        // be the same vector, in the same order, that the chart was built on.
        const ChartPoint& p = c.points[i];
        s += std::string(i ? "," : "") + "{\"run\":" + std::to_string(runs[p.run].id) +
             ",\"value\":" + JsonNumber(p.value) + ",\"min\":" + JsonNumber(p.min) +
             ",\"max\":" + JsonNumber(p.max) + ",\"rules\":" + Rules(p.rules) + "}";
    }
    return s + "]}";
}

}  // namespace

// Builds the object by appending text in a fixed order. Commas between elements come from the
// index being non-zero, and each section's closing bracket is written together with the next
// section's key, so sections have to be moved as whole pairs.
std::string TrendJson(const TrendResult& r) {
    const TrendOptions& o = r.options;
    const TrendFilter& f = o.filter;
    // An empty baseline.from means that the baseline is a number of runs; otherwise it is a period
    // and both of its days are written. A reader tells the two forms apart by their members.
    std::string s = "{\"database\":" + JsonString(r.database) +
                    ",\"generated\":" + JsonString(r.generated) + ",\"from\":" + JsonText(f.from) +
                    ",\"to\":" + JsonText(f.to) + ",\"station\":" + JsonText(f.station) +
                    ",\"label\":" + JsonText(f.labelPattern) + ",\"baseline\":" +
                    (o.baseline.from.empty() ? "{\"runs\":" + std::to_string(o.baseline.runs) + "}"
                                             : "{\"from\":" + JsonString(o.baseline.from) +
                                                   ",\"to\":" + JsonString(o.baseline.to) + "}") +
                    ",\"alarmWindow\":" + std::to_string(o.alarmWindow) + ",\"runs\":[";
    for (size_t i = 0; i < r.runs.size(); ++i) {
        const RunLine& run = r.runs[i];
        // A run without a label gives null, while a label that is present but empty gives "". That
        // is why hasLabel is tested here instead of going through JsonText.
        s += std::string(i ? "," : "") + "{\"id\":" + std::to_string(run.id) +
             ",\"started\":" + JsonString(run.started) + ",\"station\":" + JsonString(run.station) +
             ",\"label\":" + (run.hasLabel ? JsonString(run.label) : "null") +
             ",\"verdict\":" + JsonText(run.verdict) + ",\"frames\":" + std::to_string(run.frames) +
             "}";
    }
    s += "],\"yields\":[";
    for (size_t i = 0; i < r.yields.size(); ++i) {
        const YieldLine& y = r.yields[i];
        s += std::string(i ? "," : "") + "{\"day\":" + JsonString(y.day) +
             ",\"station\":" + JsonString(y.station) + "," +
             YieldFields(y.units, y.firstPass, y.finalPass, y.retests) + "}";
    }
    // back() needs a non-empty vector, so YieldTotals has to return its total even when there are
    // no yields.
    const std::vector<YieldTotal> byDay = YieldTotals(r.yields, false);
    const YieldTotal& all = byDay.back();
    s += "],\"byDay\":" + Totals(byDay, "day") +
         ",\"byStation\":" + Totals(YieldTotals(r.yields, true), "station") + ",\"total\":{" +
         YieldFields(all.units, all.firstPass, all.finalPass, all.retests) + "},\"figures\":{";
    // Figure names become keys without escaping, so kFigureNames must hold plain text, and two
    // charts of one figure would repeat a key.
    for (size_t i = 0; i < r.charts.size(); ++i)
        s += std::string(i ? "," : "") + "\"" + kFigureNames[r.charts[i].figure] +
             "\":" + ChartJson(r.charts[i], r.runs);
    s += "},\"worstUnits\":[";
    for (size_t i = 0; i < r.worst.size(); ++i) {
        const Unit& u = r.worst[i];
        s += std::string(i ? "," : "") + "{\"label\":" + JsonString(u.label) +
             ",\"failedRuns\":" + std::to_string(u.failedRuns) +
             ",\"lastVerdict\":" + JsonText(u.lastVerdict) + ",\"runs\":[";
        // A unit keeps indexes into r.runs; the ids are written so that a reader can match them
        // with the "runs" array.
        for (size_t k = 0; k < u.runs.size(); ++k)
            s += std::string(k ? "," : "") + std::to_string(r.runs[u.runs[k]].id);
        s += "]}";
    }
    s += "],\"alarms\":[";
    // An alarm is a pair of indexes: a chart in r.charts and a point in that chart. The point
    // leads on to the run, so none of these vectors may be reordered once the alarms are made.
    for (size_t i = 0; i < r.alarms.size(); ++i) {
        const Chart& c = r.charts[r.alarms[i].chart];
        const ChartPoint& p = c.points[r.alarms[i].point];
        s += std::string(i ? "," : "") + "{\"figure\":\"" + kFigureNames[c.figure] +
             "\",\"run\":" + std::to_string(r.runs[p.run].id) + ",\"rules\":" + Rules(p.rules) +
             "}";
    }
    return s + "]}\n";
}

std::string TrendSummary(const TrendResult& r) {
    char line[256];
    std::string s = TerminalText(r.database) + ": " + CountOf(r.runs.size(), "run") + "\n";
    std::snprintf(line, sizeof line, "%-12s %-16s %6s %10s %10s %8s\n", "day", "station", "units",
                  "first pass", "final", "retests");
    s += line;
    // Gives "90.0%" for 45 of 50 and "-" where there are no units to divide by.
    auto percent = [](uint64_t part, uint64_t whole) {
        char text[16];
        if (whole == 0) return std::string("-");
        std::snprintf(text, sizeof text, "%.1f%%", 100.0 * static_cast<double>(part) / whole);
        return std::string(text);
    };
    auto yieldLine = [&](const std::string& day, const std::string& station, uint64_t units,
                         uint64_t firstPass, uint64_t finalPass, uint64_t retests) {
        // The casts match %llu exactly, since uint64_t is unsigned long on some platforms and
        // unsigned long long on others.
        std::snprintf(line, sizeof line, "%-12s %-16s %6llu %10s %10s %8llu\n",
                      TerminalText(day).c_str(), TerminalText(station).c_str(),
                      static_cast<unsigned long long>(units), percent(firstPass, units).c_str(),
                      percent(finalPass, units).c_str(), static_cast<unsigned long long>(retests));
        s += line;
    };
    for (const YieldLine& y : r.yields)
        yieldLine(y.day, y.station, y.units, y.firstPass, y.finalPass, y.retests);
    // The total is the last element whichever way the yields are grouped; by day is as good as by
    // station here.
    const YieldTotal all = YieldTotals(r.yields, false).back();
    yieldLine("all", "", all.units, all.firstPass, all.finalPass, all.retests);
    std::snprintf(line, sizeof line, "\n%-16s %12s %12s %12s %12s %7s %7s %s\n", "figure", "centre",
                  "sigma", "LCL", "UCL", "Cpk", "Ppk", "rule breaks");
    s += line;
    for (const Chart& c : r.charts) {
        size_t breaks = 0;
        // Counts the runs that break some rule, not the breaks: a point that breaks rules 1 and 3
        // adds one.
        for (const ChartPoint& p : c.points) breaks += p.rules != 0;
        // Values that are not finite go through printf as they are, so a chart without a sigma
        // shows nan here where the JSON has null.
        std::snprintf(line, sizeof line, "%-16s %12.6g %12.6g %12.6g %12.6g %7.3g %7.3g %zu\n",
                      kFigureNames[c.figure], c.centre, c.sigma, c.centre - 3 * c.sigma,
                      c.centre + 3 * c.sigma, c.capability.cpk, c.capability.ppk, breaks);
        s += line;
    }
    for (const Alarm& a : r.alarms) {
        const Chart& c = r.charts[a.chart];
        const ChartPoint& p = c.points[a.point];
        // Rules gives the bracketed list used in the JSON, so a line ends like "breaks rule
        // [1,3]".
        s += std::string("alarm: ") + kFigureNames[c.figure] + " of run " +
             std::to_string(r.runs[p.run].id) + " breaks rule " + Rules(p.rules) + "\n";
    }
    return s;
}

}  // namespace y16tool
