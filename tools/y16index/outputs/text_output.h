// The lines on stdout: a table, JSON lines or CSV, one line a frame.
#ifndef Y16INDEX_TOOL_OUTPUTS_TEXT_OUTPUT_H
#define Y16INDEX_TOOL_OUTPUTS_TEXT_OUTPUT_H

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "output.h"
#include "verdict.h"

namespace y16tool {

enum class Format { Table, Json, Csv };

// The table's file column is as wide as the longest of `names`. With limits,
// each line also has the frame's verdict and the limits it failed; with a
// label (not empty), JSON and CSV carry it on every line.
std::unique_ptr<Output> TextOutput(std::FILE* out, Format format,
                                   const std::vector<std::string>& names,
                                   const std::vector<Limit>& limits = {},
                                   const std::string& label = "");

}  // namespace y16tool

#endif
