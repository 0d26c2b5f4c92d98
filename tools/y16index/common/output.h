// What every output of a run gets: each evaluated frame's row in input order,
// as soon as it and every row before it are done, then the end of each input,
// then Finish.
#ifndef Y16INDEX_TOOL_COMMON_OUTPUT_H
#define Y16INDEX_TOOL_COMMON_OUTPUT_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "GetIndexofY16.h"
#include "rect.h"
#include "verdict.h"

namespace y16tool {

// An evaluated frame's samples, rows back to back in the host's byte order.
struct FrameView {
    int32_t width = 0, height = 0;
    const uint16_t* samples = nullptr;
    size_t Samples() const { return static_cast<size_t>(width) * static_cast<size_t>(height); }
};

// One evaluated frame: where it came from, how it was measured, what it gave
// and its verdict (judged once, against the run's limits; passed without any).
struct Row {
    size_t inputIndex = 0;  // among the inputs of the run
    std::string input;      // its name, as given on the command line
    uint64_t frame = 0;     // index within its input
    Rect a, b;
    IndexofY16 figures{};
    Verdict verdict;
};

class Output {
public:
    virtual ~Output() = default;
    // `samples` are valid only for the length of the call.
    virtual void Add(const Row& row, const FrameView& samples) = 0;
    // After the last row of each input (if any), with the problem that ended
    // it early or "", so per-input summaries need not wait for the run's end.
    virtual void EndInput(size_t /*inputIndex*/, const std::string& /*problem*/) {}
    // After the last row: writes what is left. False when the output is not
    // whole; why has been written to stderr by then.
    virtual bool Finish() { return !failed_; }

protected:
    // Says why the output failed on stderr, once; the run goes on without it
    // where it can, and Finish says false.
    void Fail(const std::string& where, const std::string& problem);
    bool Failed() const { return failed_; }

private:
    bool failed_ = false;
};

}  // namespace y16tool

#endif
