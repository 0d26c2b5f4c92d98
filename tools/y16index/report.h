// The self-contained HTML report of one call.
#ifndef Y16INDEX_TOOL_REPORT_H
#define Y16INDEX_TOOL_REPORT_H

#include <string>
#include <vector>

#include "options.h"
#include "output.h"

struct ShownFrame {
    const uint16_t* samples;
    int32_t width, height;
    Rect a, b;
    size_t index;  // among all frames of the call
};

// Returns an empty string or the problem writing `path`.
std::string WriteReport(const std::string& path, const std::vector<Row>& rows, const ShownFrame& shown);

#endif
