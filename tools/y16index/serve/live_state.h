// What the live view knows of a run, kept by the run's writer thread and read
// by the server's threads: the counts, the latest frame's row, a ring of the
// last rows' figures and, at most ten times a second, a copy of the latest
// frame. The writer never waits for a reader: each side holds the lock only
// to copy a few counters or to swap a pointer.
#ifndef Y16INDEX_TOOL_SERVE_LIVE_STATE_H
#define Y16INDEX_TOOL_SERVE_LIVE_STATE_H

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "output.h"
#include "verdict.h"

namespace y16tool {

struct ServeRun {
    std::string label, commandLine;
    std::vector<std::string> inputs;  // names, in input order
    std::vector<Limit> limits;
};

// A copy of a frame as the page shows it: whole, or every step-th sample of
// every step-th row when the frame is large.
struct LiveFrame {
    uint64_t id = 0;  // counts the copies; the page asks for a newer one
    uint64_t run = 0;
    Row row;
    int32_t width = 0, height = 0;  // the frame's own
    int32_t step = 1, shownWidth = 0, shownHeight = 0;
    std::vector<uint16_t> samples;  // shownWidth * shownHeight
};

// Frames larger than this are downsampled for the page (and the page cannot
// measure on them); 1024x1024.
constexpr size_t kMaxLiveSamples = size_t{1} << 20;
// The rows whose figures the page's plots can show.
constexpr size_t kRingRows = 4096;
// The least time between two copies of a frame.
constexpr std::chrono::milliseconds kCopyInterval{100};

// Null when the file under `frame` shrank: its samples may lie in a file's
// mapping, read here through ReadMapped.
std::shared_ptr<LiveFrame> CopyLiveFrame(const FrameView& frame, const Row& row);

class LiveState {
public:
    explicit LiveState(ServeRun run);

    // The writer's side, as the Output calls arrive.
    void BeginInput(size_t inputIndex, const InputStart& start);
    void Add(const Row& row, const FrameView& frame);
    void End(const RunOutcome& outcome);

    // The readers' side: each a whole answer, made from a consistent copy.
    std::string StateJson() const;
    std::string RowsJson(uint64_t since) const;  // the ring's rows from run index `since` on
    std::shared_ptr<const LiveFrame> Frame() const;
    std::string MetricsText() const;

private:
    struct RingRow {
        uint64_t run;
        IndexofY16 figures;
        bool passed;
    };
    struct Counts {
        uint64_t evaluated = 0, passed = 0, failed = 0, damaged = 0, lost = 0;
    };

    const ServeRun run_;
    mutable std::mutex mutex_;
    Counts counts_;
    std::string status_ = "running";
    std::vector<InputStart> starts_;
    bool hasLatest_ = false;
    uint64_t latestRun_ = 0;
    Row latest_;
    double latestTime_ = 0;      // seconds since the epoch
    std::vector<RingRow> ring_;  // kRingRows, filled round
    std::shared_ptr<const LiveFrame> frame_;
    uint64_t frameCopies_ = 0;
    std::chrono::steady_clock::time_point lastCopy_{};
};

// A figure in JSON: finite numbers as the tool's JSON lines write them,
// null otherwise.
std::string LiveJsonNumber(double value);

}  // namespace y16tool

#endif
