/*
 * Turns the arguments after "trend" into a TrendOptions, driven by one table that pairs each
 * option's name and help with a small function that checks and stores its value. The parser splits
 * an argument into name and value, finds the table entry, refuses repeats and calls that function;
 * the first problem ends the parse and is returned as text, with "" meaning success. Checks that
 * involve more than one option run after the loop, once every value is in place. The usage text is
 * made from the same table.
 */
#include "trend_options.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <vector>

#include "text.h"

namespace y16tool {

namespace {

// Insists on the zero-padded, ten-character form. This is what lets the rest of the code compare
// days as plain strings: "2024-09-30" sorts before "2024-10-01" only because each part has a fixed
// width.
bool IsDay(const std::string& text) {
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
    for (const size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
        if (text[i] < '0' || text[i] > '9') return false;
    // The characters are known to be digits by now, so atoi cannot meet anything else; it reads
    // "08" as decimal 8.
    const int month = std::atoi(text.substr(5, 2).c_str()), day = std::atoi(text.substr(8).c_str());
    return month >= 1 && month <= 12 && day >= 1 && day <= 31;
}

// Both bounds are inclusive, and `value` is left alone on failure, so a default stays in place.
// The digits-only test is needed because strtoull would also accept leading spaces and a sign,
// turning "-1" into a huge number.
bool ParseCount(const std::string& text, size_t low, size_t high, size_t& value) {
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return false;
    // strtoull sets errno on overflow but does not clear it on success, so an older error would
    // otherwise be taken for this one.
    errno = 0;
    const unsigned long long v = std::strtoull(text.c_str(), nullptr, 10);
    if (errno != 0 || v < low || v > high) return false;
    value = static_cast<size_t>(v);
    return true;
}

// `name` is only for the message. `day` is written only once the value has passed.
std::string Day(const char* name, const std::string& value, std::string& day) {
    if (!IsDay(value)) return std::string("option ") + name + ": '" + value + "' is not YYYY-MM-DD";
    day = value;
    return "";
}

// N runs, or FROM..TO days.
std::string BaselineOf(const std::string& value, Baseline& baseline) {
    // A day contains no dots, so the first ".." is the separator: "2024-01-01..2024-01-31" splits
    // at 10 and the second day starts at 12.
    const size_t dots = value.find("..");
    if (dots == std::string::npos) {
        // One run is refused as a baseline, because a moving range needs two neighbouring values.
        if (!ParseCount(value, 2, 1000000, baseline.runs))
            return "option --baseline: '" + value +
                   "' is neither a number of runs from 2 nor YYYY-MM-DD..YYYY-MM-DD";
        return "";
    }
    std::string problem = Day("--baseline", value.substr(0, dots), baseline.from);
    if (problem.empty()) problem = Day("--baseline", value.substr(dots + 2), baseline.to);
    // Compares strings, which is the order of the days in this form. A period of a single day
    // passes.
    if (problem.empty() && baseline.from > baseline.to)
        problem = "option --baseline: the period ends before it begins";
    return problem;
}

// `parse` is a plain function pointer, so the lambdas in the table cannot capture anything; all
// they change is reached through `o`.
struct TrendOption {
    const char* name;
    const char* argument;  // null for a flag
    const char* help;      // a '\n' starts a line under the first
    std::string (*parse)(TrendOptions& o, const std::string& value);
};

// An entry's `return o.x = v, std::string()` uses the comma operator: it stores the value, then
// returns the empty string that means success.
const TrendOption kTrendOptions[] = {
    {"--db", "FILE|URI", "the results database: an SQLite file or a PostgreSQL\nconnection string",
     [](TrendOptions& o, const std::string& v) { return o.db = v, std::string(); }},
    {"--from", "YYYY-MM-DD", "runs started on this UTC day or later",
     [](TrendOptions& o, const std::string& v) { return Day("--from", v, o.filter.from); }},
    {"--to", "YYYY-MM-DD", "runs started on this UTC day or earlier",
     [](TrendOptions& o, const std::string& v) { return Day("--to", v, o.filter.to); }},
    {"--station", "NAME", "runs of this station only",
     [](TrendOptions& o, const std::string& v) { return o.filter.station = v, std::string(); }},
    {"--label", "PATTERN",
     "units whose label matches this glob: * any text, ? one\ncharacter, "
     "the rest as it is (case matters)",
     [](TrendOptions& o, const std::string& v) {
         return o.filter.labelPattern = v, std::string();
     }},
    {"--baseline", "N|FROM..TO",
     "the runs that set each chart's centre line and sigma:\nthe first N "
     "(default 20) or those of the UTC days\nFROM..TO",
     [](TrendOptions& o, const std::string& v) { return BaselineOf(v, o.baseline); }},
    {"--alarm-window", "N", "exit with 4 when a rule breaks within the latest N\nruns (default 10)",
     [](TrendOptions& o, const std::string& v) {
         return ParseCount(v, 1, 1000000, o.alarmWindow)
                    ? std::string()
                    : "option --alarm-window: '" + v + "' is not a number of runs from 1";
     }},
    {"--worst", "N", "the worst units shown (default 10)",
     [](TrendOptions& o, const std::string& v) {
         // Unlike the alarm window, 0 is accepted here and asks for no worst units.
         return ParseCount(v, 0, 100000, o.worstUnits)
                    ? std::string()
                    : "option --worst: '" + v + "' is not a number of units";
     }},
    {"--report", "FILE.html", "write the trend page",
     [](TrendOptions& o, const std::string& v) { return o.report = v, std::string(); }},
    {"--json", nullptr, "the figures as one JSON object on stdout",
     [](TrendOptions& o, const std::string&) { return o.json = true, std::string(); }},
    {"--help", nullptr, "this text",
     [](TrendOptions& o, const std::string&) { return o.help = true, std::string(); }},
};

}  // namespace

// argv starts at the first argument after "trend", hence i = 0. Values are stored as they are
// parsed, so after an error `o` may hold the options that came before it.
std::string ParseTrendOptions(int argc, char** argv, TrendOptions& o) {
    std::vector<std::string> given;
    for (int i = 0; i < argc; ++i) {
        std::string arg = argv[i], value;
        // Only the first '=' of an argument starting with "--" splits it, so a value may contain
        // more: "--db=host=a dbname=b" gives the name --db and the value "host=a dbname=b".
        const size_t equals = arg.find('=');
        const bool hasValue = arg.rfind("--", 0) == 0 && equals != std::string::npos;
        if (hasValue) {
            value = arg.substr(equals + 1);
            arg.resize(equals);
        }
        const TrendOption* option = nullptr;
        for (const TrendOption& candidate : kTrendOptions)
            if (arg == candidate.name) option = &candidate;
        if (option == nullptr) return "trend: unknown option or argument '" + arg + "'";
        if (option->argument == nullptr && hasValue) return "option " + arg + " takes no value";
        // Without '=', the next argument is the value whatever it looks like, and ++i keeps the
        // loop from reading it again as an option.
        if (option->argument != nullptr && !hasValue) {
            if (i + 1 >= argc) return "option " + arg + " needs " + option->argument;
            value = argv[++i];
        }
        // Catches both "--db=" and "--db" followed by an empty argument.
        if (option->argument != nullptr && value.empty())
            return "option " + arg + " needs " + option->argument;
        // Names are compared after the split, so "--from X" and "--from=Y" count as the same
        // option.
        for (const std::string& name : given)
            if (name == arg) return "option " + arg + " given twice";
        given.push_back(arg);
        const std::string problem = option->parse(o, value);
        if (!problem.empty()) return problem;
    }
    // Help needs no --db, so it returns before that check; a bad option anywhere on the line has
    // already been reported.
    if (o.help) return "";
    if (o.db.empty()) return "trend needs --db FILE|URI";
    // An empty day means no bound on that side, so the order matters only when both are given.
    if (!o.filter.from.empty() && !o.filter.to.empty() && o.filter.from > o.filter.to)
        return "--from is after --to";
    return "";
}

// The exit statuses are written out as text, so the 4 here has to be kept in step with
// kTrendAlarm.
std::string TrendUsage() {
    return UsageText(
        "usage: y16index trend --db FILE|URI [options]\n"
        "Trends across the runs of a results database: units, first-pass and final yield\n"
        "per day and station, an individuals chart of each figure's run means with the\n"
        "Western Electric rules marked, Cpk and Ppk against the runs' limits, the worst\n"
        "units. Without --json or --report, a summary on stdout.\n",
        kTrendOptions, 28,
        "Exit status: 0 no rule breaks within the latest runs, 4 one does, 1 the database\n"
        "could not be read or the page not written, 2 a bad command line.\n");
}

}  // namespace y16tool
