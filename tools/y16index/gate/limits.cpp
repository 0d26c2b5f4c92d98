#include "limits.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <fstream>

namespace y16tool {

namespace {

std::string Trim(const std::string& s) {
    const char* const space = " \t\r\n";
    const size_t first = s.find_first_not_of(space);
    if (first == std::string::npos) return "";
    return s.substr(first, s.find_last_not_of(space) - first + 1);
}

bool ParseFinite(const std::string& text, double& value) {
    if (text.empty()) return false;
    errno = 0;
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    return *end == '\0' && errno != ERANGE && std::isfinite(value);
}

}  // namespace

std::string ParseLimit(const std::string& text, bool isMax, Limit& limit) {
    const size_t equals = text.find('=');
    if (equals == std::string::npos) return "'" + text + "' is not FIGURE=VALUE";
    Limit parsed;
    parsed.figure = Trim(text.substr(0, equals));
    parsed.isMax = isMax;
    parsed.valueText = Trim(text.substr(equals + 1));
    double unused = 0;
    if (!FigureValue(IndexofY16{}, parsed.figure, unused))
        return "unknown figure '" + parsed.figure +
               "' (halfDiff, mean, stdDev, nonUniformity or contrastToNoise)";
    if (!ParseFinite(parsed.valueText, parsed.value))
        return "the limit of " + parsed.figure + ", '" + parsed.valueText +
               "', is not a finite number";
    limit = parsed;
    return "";
}

std::string ReadLimitsFile(const std::string& path, std::vector<Limit>& limits) {
    std::ifstream in(path);
    if (!in) return path + ": cannot read the limits file";
    std::string line;
    for (size_t number = 1; std::getline(in, line); ++number) {
        line = Trim(line.substr(0, line.find('#')));
        if (line.empty()) continue;
        const std::string where = path + ":" + std::to_string(number) + ": ";
        const size_t space = line.find_first_of(" \t");
        const std::string kind = line.substr(0, space);
        if ((kind != "max" && kind != "min") || space == std::string::npos)
            return where + "expected 'max FIGURE=VALUE' or 'min FIGURE=VALUE', not '" + line + "'";
        Limit limit;
        const std::string problem = ParseLimit(Trim(line.substr(space)), kind == "max", limit);
        if (!problem.empty()) return where + problem;
        limits.push_back(limit);
    }
    if (in.bad()) return path + ": cannot read the limits file";
    return "";
}

Verdict Judge(const std::vector<Limit>& limits, const IndexofY16& figures) {
    Verdict verdict;
    for (size_t i = 0; i < limits.size(); ++i) {
        double value = 0;
        FigureValue(figures, limits[i].figure, value);
        const bool within = limits[i].isMax ? value <= limits[i].value : value >= limits[i].value;
        if (!std::isfinite(value) || !within) verdict.failed.push_back(i);
    }
    return verdict;
}

}  // namespace y16tool
