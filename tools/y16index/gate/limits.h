// Pass/fail limits read from the command line and limits files, and the
// verdict they give a frame.
#ifndef Y16INDEX_TOOL_GATE_LIMITS_H
#define Y16INDEX_TOOL_GATE_LIMITS_H

#include <string>
#include <vector>

#include "GetIndexofY16.h"
#include "verdict.h"

namespace y16tool {

// Parses FIGURE=VALUE as given to --max or --min. Returns "" or the problem.
std::string ParseLimit(const std::string& text, bool isMax, Limit& limit);

// Reads a limits file: one `max FIGURE=VALUE` or `min FIGURE=VALUE` a line;
// blank lines and everything after a '#' are ignored. Appends to `limits`;
// returns "" or the problem, naming the line.
std::string ReadLimitsFile(const std::string& path, std::vector<Limit>& limits);

// A NaN or infinite figure fails every limit set on it.
Verdict Judge(const std::vector<Limit>& limits, const IndexofY16& figures);

}  // namespace y16tool

#endif
