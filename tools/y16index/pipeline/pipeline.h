// The pipeline of a run: sources read frame by frame into a small pool of
// buffers, jobs evaluate and judge them, and the outputs get each frame's row
// in input order as soon as it and every row before it are done. Memory is
// bounded by the pool, never by the length of the input.
#ifndef Y16INDEX_TOOL_PIPELINE_PIPELINE_H
#define Y16INDEX_TOOL_PIPELINE_PIPELINE_H

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "output.h"
#include "rect.h"
#include "source.h"
#include "verdict.h"

namespace y16tool {

// An input of the run, as named on the command line: its name, its size in
// bytes where known (for the progress bar; -1 otherwise), and how to open it.
struct Input {
    std::string name;
    std::string kind = "file";  // as InputStart names it
    int64_t bytes = -1;
    int64_t framesAsked = -1;  // a live input's --frames (0: until it ends); -1 for a file
    std::function<std::unique_ptr<Source>(std::string& problem)> open;
};

struct PipelineSettings {
    unsigned jobs = 1;
    bool hasA = false, hasB = false;  // else the default rectangles of each input's frame
    Rect a, b;
    std::vector<Limit> limits;  // every frame's verdict is judged against these
    bool failFast = false;      // stop at the first input that cannot be read
    bool progress = false;      // a bar on stderr once the run takes longer than a second
    uint64_t maxFrameBytes = kDefaultMaxFrameBytes;  // a larger frame is refused at its header
};

// The buffers in the pool: each job's frame, one being read, one being written.
inline unsigned PoolFrames(unsigned jobs) { return jobs + 2; }

// Problems with an input go to stderr as "y16index: NAME: problem", after the
// lines of its frames read before the problem; running out of memory is one
// more such problem, of the input or output it happened in.
//
// After a signal (StopOnSignals) reading stops: the frames read so far are
// handed out, the input being read ends "stopped by a signal" (or normally,
// for a live input that runs until stopped) and the inputs after it are not
// opened; a read that waits on a silent pipe is left behind.
//
// Returns how the run went: status Complete, Error (an input could not be
// read whole, or handed to every output) or Stopped; the counts and each
// input's problem. The exit status and frames asked for are the caller's.
RunOutcome RunPipeline(const std::vector<Input>& inputs, const PipelineSettings& settings,
                       const std::vector<Output*>& outputs);

}  // namespace y16tool

#endif
