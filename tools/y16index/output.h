// The outputs of a run: each gets every evaluated frame in input order, as
// soon as it and every frame before it are done.
#ifndef Y16INDEX_TOOL_OUTPUT_H
#define Y16INDEX_TOOL_OUTPUT_H

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "GetIndexofY16.h"
#include "figure_limits.h"
#include "options.h"
#include "source.h"

struct Row {
    size_t input;      // among the inputs of the call
    std::string file;  // as named on the command line
    uint64_t frame;    // index within its input
    Rect a, b;
    IndexofY16 figures;
};

class Output {
public:
    virtual ~Output() = default;
    // `frame` holds the samples only for the length of the call.
    virtual void Add(const Row& row, const Frame& frame) = 0;
    // After the last row of each input (if any), with the problem that ended
    // it early or "", so per-input summaries need not wait for the run's end.
    virtual void EndInput(size_t /*input*/, const std::string& /*problem*/) {}
    // After the last row; returns the problem finishing the output, or "".
    virtual std::string Finish() { return ""; }
};

// The table, JSON lines or CSV on `out`. The table's file column is as wide as
// the longest of `names`.
// With limits, each line also has the frame's verdict and the limits it
// failed; with a label (not empty), JSON and CSV carry it on every line.
std::unique_ptr<Output> TextOutput(std::FILE* out, Format format, const std::vector<std::string>& names,
                                   const std::vector<Limit>& limits = {}, const std::string& label = "");

// The shortest text that reads back to the same double; "nan", "inf", "-inf"
// for the non-finite ones.
std::string FormatDouble(double value);

// The length of the well-formed UTF-8 sequence at s[i], or 0.
size_t Utf8Length(const std::string& s, size_t i);

// `s` as valid UTF-8 for stores that require it: each byte that is not part
// of a UTF-8 character becomes the text \xNN, so the name stays recognisable.
std::string Utf8WithHexBytes(const std::string& s);
std::string HexByte(unsigned char byte);  // \xNN

// A JSON string literal. Bytes that are not valid UTF-8 (file names may hold
// any bytes) become \udc80 to \udcff, as Python's surrogateescape reads them.
std::string JsonString(const std::string& s);

#endif
