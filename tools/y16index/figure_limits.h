// Pass/fail limits on the figures of a frame, and the verdict they give.
#ifndef Y16INDEX_TOOL_FIGURE_LIMITS_H
#define Y16INDEX_TOOL_FIGURE_LIMITS_H

#include <string>
#include <vector>

#include "GetIndexofY16.h"

struct Limit {
    std::string figure;  // one of the record's field names, e.g. "stdDev"
    bool isMax = true;   // max: the figure must be <= value; min: >= value
    double value = 0;
    std::string valueText;  // as the user wrote it, for names and messages

    // "stdDev<=12.5" or "contrastToNoise>=3": how a failed limit is named.
    std::string Name() const;
};

// The judgement of one frame: the indices (into the limits) of those it failed.
struct Verdict {
    std::vector<size_t> failed;
    bool Passed() const { return failed.empty(); }
};

// Parses FIGURE=VALUE as given to --max or --min. Returns "" or the problem.
std::string ParseLimit(const std::string& text, bool isMax, Limit& limit);

// Reads a limits file: one `max FIGURE=VALUE` or `min FIGURE=VALUE` a line;
// blank lines and everything after a '#' are ignored. Appends to `limits`;
// returns "" or the problem, naming the line.
std::string ReadLimitsFile(const std::string& path, std::vector<Limit>& limits);

// The figure by its field name; false for an unknown name.
bool FigureValue(const IndexofY16& figures, const std::string& figure, double& value);

// A NaN or infinite figure fails every limit set on it.
Verdict Judge(const std::vector<Limit>& limits, const IndexofY16& figures);

// The names of the failed limits joined by ';' ("" when it passed).
std::string FailedText(const std::vector<Limit>& limits, const Verdict& verdict);

// All the limits, named as above and joined by ';'.
std::string LimitsText(const std::vector<Limit>& limits);

#endif
