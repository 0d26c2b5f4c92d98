/*
 * Turns limit texts into checked Limit values and judges frames by them. A text passes through
 * ParseLimit, which checks the figure's name and the number, and then AddLimit, which compares it
 * with the limits already collected; ReadLimitsFile does both for each line that sets a limit.
 * Problems come back as texts, with "" for success. Judge then reports failures as indexes into
 * that same list, so its order must not change while verdicts are in use.
 */
#include "limits.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace y16tool {

namespace {

std::string Trim(const std::string& s) {
    const char* const space = " \t\r\n";
    const size_t first = s.find_first_not_of(space);
    if (first == std::string::npos) return "";
    return s.substr(first, s.find_last_not_of(space) - first + 1);
}

// Returns `at` itself when no digit stands there, which is how IsDecimal notices an empty
// exponent.
size_t Digits(const std::string& text, size_t at) {
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
    return at;
}

// [+-]digits[.digits][e[+-]digits], at least one digit before the exponent:
// what strtod would take beyond it (hex, inf, nan) is a typo here.
bool IsDecimal(const std::string& text) {
    size_t at = text.size() > 0 && (text[0] == '+' || text[0] == '-') ? 1 : 0;
    const size_t whole = Digits(text, at);
    size_t end = whole;
    if (end < text.size() && text[end] == '.') end = Digits(text, end + 1);
    // The point is not a digit, so it is taken off the count: "5." and ".5" each leave one digit
    // and pass, while "." leaves 1 - 1 = 0 and is refused.
    if (end - at - (end > whole ? 1 : 0) == 0) return false;
    if (end < text.size() && (text[end] == 'e' || text[end] == 'E')) {
        size_t exponent = end + 1;
        if (exponent < text.size() && (text[exponent] == '+' || text[exponent] == '-')) ++exponent;
        end = Digits(text, exponent);
        if (end == exponent) return false;
    }
    return end == text.size();
}

bool ParseFinite(const std::string& text, double& value) {
    if (!IsDecimal(text)) return false;
    // strtod sets errno only on an error, so a value left from an earlier call would look like a
    // range error. "1e999" is well formed for IsDecimal and is refused only by the ERANGE test.
    errno = 0;
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    // strtod follows the locale: where the decimal sign is a comma it stops at the point of "1.5",
    // and the test of *end refuses the text instead of taking it as 1.
    return *end == '\0' && errno != ERANGE && std::isfinite(value);
}

}  // namespace

std::string ParseLimit(const std::string& text, bool isMax, Limit& limit) {
    // Split at the first '='; a second one lands in the value, so "mean=1=2" fails as the number
    // "1=2".
    const size_t equals = text.find('=');
    if (equals == std::string::npos) return "'" + text + "' is not FIGURE=VALUE";
    Limit parsed;
    parsed.figure = Trim(text.substr(0, equals));
    parsed.isMax = isMax;
    parsed.valueText = Trim(text.substr(equals + 1));
    double unused = 0;
    // Asked with empty figures just to learn whether the name is known; the value it gives is
    // dropped.
    if (!FigureValue(IndexofY16{}, parsed.figure, unused))
        return "unknown figure '" + parsed.figure +
               "' (halfDiff, mean, stdDev, nonUniformity or contrastToNoise)";
    if (!ParseFinite(parsed.valueText, parsed.value))
        return "the limit of " + parsed.figure + ", '" + parsed.valueText +
               "', is not a finite number";
    // Written last, so the caller's limit is untouched when there is a problem.
    limit = parsed;
    return "";
}

std::string AddLimit(const Limit& limit, std::vector<Limit>& limits) {
    for (const Limit& other : limits) {
        // Just a min and a max of one figure can contradict each other. Two limits of the same
        // kind are both kept, and the stricter one decides.
        if (other.figure != limit.figure || other.isMax == limit.isMax) continue;
        const Limit& min = limit.isMax ? other : limit;
        const Limit& max = limit.isMax ? limit : other;
        // Equal values are allowed, as a frame exactly on them passes. With max mean=10 present,
        // adding min mean=20 is refused because 20 > 10.
        if (min.value > max.value)
            return "min " + min.figure + "=" + min.valueText + " is above max " + max.figure + "=" +
                   max.valueText + ": no frame could pass";
    }
    limits.push_back(limit);
    return "";
}

namespace {

// Reads the whole file, up to a bound, so that /dev/zero or a huge file
// costs no more than the bound. Returns "" or the problem.
std::string ReadBounded(const std::string& path, std::string& text) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return path + ": cannot read the limits file: " + std::strerror(errno);
    char block[4096];
    size_t got;
    // Stops once the text exceeds the bound, at most one block beyond it. A file of exactly 65536
    // bytes gets one more read, which returns nothing, and is accepted.
    while (text.size() <= kMaxLimitsFileBytes && (got = std::fread(block, 1, sizeof block, file)))
        text.append(block, got);
    const bool failed = std::ferror(file) != 0;
    // Saved before fclose, which may change errno.
    const int error = errno;
    std::fclose(file);
    if (failed) return path + ": cannot read the limits file: " + std::strerror(error);
    if (text.size() > kMaxLimitsFileBytes)
        return path + ": not a limits file: larger than " + std::to_string(kMaxLimitsFileBytes) +
               " bytes";
    return "";
}

}  // namespace

std::string ReadLimitsFile(const std::string& path, std::vector<Limit>& limits) {
    std::string text;
    const std::string problem = ReadBounded(path, text);
    if (!problem.empty()) return problem;
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
    size_t added = 0;
    size_t number = 1;
    for (size_t start = 0; start < text.size(); ++number) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        // Moved on before any `continue`; after a last line without '\n' it lies beyond the text
        // and ends the loop.
        start = end + 1;
        const std::string where = path + ":" + std::to_string(number) + ": ";
        // Checked before anything is cut, so that no byte is read one way
        // here and another way later.
        if (line.find('\0') != std::string::npos) return where + "a NUL byte";
        if (line.size() > kMaxLimitsLineBytes)
            return where + "longer than " + std::to_string(kMaxLimitsLineBytes) + " bytes";
        // Without a '#', find gives npos and substr keeps the whole line. Trim also drops the '\r'
        // of a CRLF file.
        line = Trim(line.substr(0, line.find('#')));
        if (line.empty()) continue;
        const size_t space = line.find_first_of(" \t");
        const std::string kind = line.substr(0, space);
        // A lone "max" must be refused here, since substr(space) below would throw on npos.
        if ((kind != "max" && kind != "min") || space == std::string::npos)
            return where + "expected 'max FIGURE=VALUE' or 'min FIGURE=VALUE', not '" + line + "'";
        Limit limit;
        std::string lineProblem = ParseLimit(Trim(line.substr(space)), kind == "max", limit);
        // Limits from earlier lines stay in `limits` when a later line fails.
        if (lineProblem.empty()) lineProblem = AddLimit(limit, limits);
        if (!lineProblem.empty()) return where + lineProblem;
        ++added;
    }
    // Counts this file's limits alone, so ones already in `limits` do not make up for an empty
    // file.
    if (added == 0) return path + ": no limit in the limits file";
    return "";
}

Verdict Judge(const std::vector<Limit>& limits, const IndexofY16& figures) {
    Verdict verdict;
    for (size_t i = 0; i < limits.size(); ++i) {
        double value = 0;
        FigureValue(figures, limits[i].figure, value);
        // Both bounds are inclusive. An infinite value could satisfy one of these comparisons,
        // hence the separate isfinite test.
        const bool within = limits[i].isMax ? value <= limits[i].value : value >= limits[i].value;
        if (!std::isfinite(value) || !within) verdict.failed.push_back(i);
    }
    return verdict;
}

}  // namespace y16tool
