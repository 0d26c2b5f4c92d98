// Pass/fail limits read from the command line and limits files, and the
// verdict they give a frame.
#ifndef Y16INDEX_TOOL_GATE_LIMITS_H
#define Y16INDEX_TOOL_GATE_LIMITS_H

#include <string>
#include <vector>

#include "GetIndexofY16.h"
#include "verdict.h"

namespace y16tool {

// Parses FIGURE=VALUE as given to --max or --min; VALUE is a decimal number,
// with an exponent or not. Returns "" or the problem.
std::string ParseLimit(const std::string& text, bool isMax, Limit& limit);

// Appends `limit` unless it contradicts one already there: a min above a max
// of the same figure would fail every frame. Returns "" or the problem.
std::string AddLimit(const Limit& limit, std::vector<Limit>& limits);

// A limits file holds a few lines; anything larger is not one.
constexpr size_t kMaxLimitsFileBytes = 64 * 1024;
constexpr size_t kMaxLimitsLineBytes = 1024;

// Reads a limits file: one `max FIGURE=VALUE` or `min FIGURE=VALUE` a line;
// blank lines and everything after a '#' are ignored, as is a UTF-8 byte
// order mark. Appends to `limits`; returns "" or the problem, naming the
// file and line. A file that sets no limit is a problem too: a gate without
// limits would pass everything.
std::string ReadLimitsFile(const std::string& path, std::vector<Limit>& limits);

// A NaN or infinite figure fails every limit set on it.
Verdict Judge(const std::vector<Limit>& limits, const IndexofY16& figures);

}  // namespace y16tool

#endif
