// What every output of a run gets: each evaluated frame's row in input order,
// as soon as it and every row before it are done, then the end of each input,
// then Finish.
#ifndef Y16INDEX_TOOL_COMMON_OUTPUT_H
#define Y16INDEX_TOOL_COMMON_OUTPUT_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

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

// How a run ended, as every output records it. Complete: every input read to
// its end, every frame asked for received, every output written so far.
// Error: an input or output failed. Stopped: a signal before the end.
// Incomplete: the run has not ended (what a record says of a process that died).
enum class RunStatus { Complete, Error, Stopped, Incomplete };
const char* RunStatusName(RunStatus status);  // "complete", "error", ...

// An input as it opened: what kind it is, its frame size and, for a camera,
// what the device says of itself.
struct InputStart {
    std::string name;
    std::string kind;  // "file", "stdin", "camera" or "pipeline"
    int32_t width = 0, height = 0;
    std::string vendor, model, serial, firmware;  // a camera's; empty otherwise
};

struct InputProblem {
    std::string input;  // its name; "" for a problem of an output or of the run
    std::string message;
};

struct RunOutcome {
    RunStatus status = RunStatus::Incomplete;
    int exitStatus = 0;
    int64_t framesAsked = -1;  // --frames N; -1: every frame of the inputs; 0: until stopped
    uint64_t evaluated = 0, failed = 0, damaged = 0, lost = 0;  // frames
    std::vector<InputProblem> problems;
};

// "complete: 9 frames, 6 passed, 3 failed, 0 damaged, 0 lost (exit status 3)";
// the verdicts' counts only when `judged`.
std::string OutcomeText(const RunOutcome& outcome, bool judged);

class Output {
public:
    virtual ~Output() = default;
    // `samples` are valid only for the length of the call.
    virtual void Add(const Row& row, const FrameView& samples) = 0;
    // True for an output that looks at the samples in Add, not only at the
    // figures: then they are copied out of a mapped file for it, safely. An
    // output that looks at them only now and then may say false instead, and
    // read them during Add through ReadMapped (mapped.h): they may lie in a
    // file's mapping, and the file may have shrunk.
    virtual bool ReadsSamples() const { return false; }
    // Before the first row of each input that opened, in input order.
    virtual void BeginInput(size_t /*inputIndex*/, const InputStart& /*start*/) {}
    // After the last row of each input (if any), with the problem that ended
    // it early or "", so per-input summaries need not wait for the run's end.
    virtual void EndInput(size_t /*inputIndex*/, const std::string& /*problem*/) {}
    // After the last row: writes what is left, with how the run ended. False
    // when the output is not whole; why has been written to stderr by then.
    virtual bool Finish(const RunOutcome& /*outcome*/) { return !failed_; }
    // What Fail said, for the run's record of its problems; "" while whole.
    const std::string& Problem() const { return problem_; }

protected:
    // Says why the output failed on stderr, once; the run goes on without it
    // where it can, and Finish says false.
    void Fail(const std::string& where, const std::string& problem);
    bool Failed() const { return failed_; }

private:
    bool failed_ = false;
    std::string problem_;
};

}  // namespace y16tool

#endif
