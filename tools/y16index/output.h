// Writing the figures: a table, JSON lines or CSV.
#ifndef Y16INDEX_TOOL_OUTPUT_H
#define Y16INDEX_TOOL_OUTPUT_H

#include <cstdio>
#include <string>
#include <vector>

#include "GetIndexofY16.h"
#include "options.h"

struct Row {
    std::string file;
    size_t frame;  // index within its file
    IndexofY16 figures;
};

// The shortest text that reads back to the same double; "nan", "inf", "-inf"
// for the non-finite ones.
std::string FormatDouble(double value);

void WriteRows(std::FILE* out, Format format, const std::vector<Row>& rows);

#endif
