/*
 * Keeps a run's progress in memory and writes it out as JSON and as monitoring text. One writer
 * thread calls BeginInput, Add and End, while other threads call StateJson, RowsJson, Frame and
 * MetricsText. The mutex guards what both sides touch; run_ is const and needs no lock, and the
 * copy counter and copy time belong to Add alone. Add numbers each frame from the evaluated count,
 * and that number also picks its ring slot, which is how RowsJson finds a row again.
 */
#include "live_state.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "image.h"
#include "look.h"
#include "mapped.h"
#include "summary.h"
#include "text.h"

namespace y16tool {

namespace {

// Wall-clock time, since it is published as a timestamp. The copy interval in Add uses the steady
// clock instead, which does not jump when the system's time is set.
double SecondsSinceEpoch() {
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

std::string Rect4(const Rect& r) {
    return "[" + std::to_string(r.left) + "," + std::to_string(r.top) + "," +
           std::to_string(r.right) + "," + std::to_string(r.bottom) + "]";
}

// Figure 0 is written straight from halfDiff; the others pass through a double and become null
// when not finite. The names go in unescaped, so kFigureNames must hold no quote or backslash.
std::string FiguresJson(const IndexofY16& f) {
    std::string s = "{";
    for (size_t k = 0; k < kFigureCount; ++k)
        s += std::string(k ? "," : "") + "\"" + kFigureNames[k] +
             "\":" + (k == 0 ? std::to_string(f.halfDiff) : LiveJsonNumber(FigureAt(f, k)));
    return s + "}";
}

// A label value in the text format: backslash, quote and new line escaped.
std::string MetricLabel(const std::string& text) {
    // One pass over the input, so the backslashes added here are not escaped again: a"b becomes
    // a\"b.
    std::string s;
    for (const char c : text) {
        if (c == '\\') s += "\\\\";
        else if (c == '"') s += "\\\"";
        else if (c == '\n') s += "\\n";
        else s += c;
    }
    return s;
}

// The text format has its own words for values that JSON can only give as null, so this is
// separate from LiveJsonNumber.
std::string MetricValue(double v) {
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v > 0 ? "+Inf" : "-Inf";
    return FormatDouble(v);
}

}  // namespace

std::string LiveJsonNumber(double value) {
    return std::isfinite(value) ? FormatDouble(value) : "null";
}

// The row is copied with the samples, so the rectangles sent with a picture belong to that
// picture. The id and run stay 0 here; Add fills them in.
std::shared_ptr<LiveFrame> CopyLiveFrame(const FrameView& frame, const Row& row) {
    auto f = std::make_shared<LiveFrame>();
    f->row = row;
    f->width = frame.width;
    f->height = frame.height;
    const Thinned shape = ThinnedShape(frame.width, frame.height, kMaxLiveSamples);
    f->step = shape.step;
    f->shownWidth = shape.width;
    f->shownHeight = shape.height;
    // Sized before the guarded read, so the lambda only has to copy samples into memory that is
    // already there.
    f->samples.resize(shape.Samples());
    // The samples may lie in a file's mapping, which may have shrunk.
    if (!ReadMapped([&] { CopyThinned(frame, shape, f->samples.data()); })) return nullptr;
    return f;
}

// Reserving the whole ring up front means push_back in Add never reallocates while readers wait
// for the lock.
LiveState::LiveState(ServeRun run) : run_(std::move(run)) { ring_.reserve(kRingRows); }

// The index is not needed because StateJson matches a start to its input by name.
void LiveState::BeginInput(size_t /*inputIndex*/, const InputStart& start) {
    std::lock_guard<std::mutex> lock(mutex_);
    starts_.push_back(start);
}

// Must be called from one thread at a time: frameCopies_ and lastCopy_ are used before the lock is
// taken.
void LiveState::Add(const Row& row, const FrameView& frame) {
    // The copy is made outside the lock, at the page's rate only: every other
    // frame costs the counters and one ring entry.
    const auto now = std::chrono::steady_clock::now();
    std::shared_ptr<LiveFrame> copy;
    // The test for 0 takes the first frame whatever the clock's starting point. With a frame every
    // 30 ms and a 100 ms interval, the copies fall at 0, 120 and 240 ms.
    if (frameCopies_ == 0 || now - lastCopy_ >= kCopyInterval) {
        // A frame whose file shrank is not shown; the next one is tried.
        copy = CopyLiveFrame(frame, row);
        if (copy) {
            // Both move on only after a successful copy, so ids run 1, 2, 3 without gaps.
            lastCopy_ = now;
            copy->id = ++frameCopies_;
        }
    }
    const double time = SecondsSinceEpoch();
    std::lock_guard<std::mutex> lock(mutex_);
    // The index counts from 0: it is the number of frames evaluated before this one.
    const uint64_t run = counts_.evaluated++;
    const bool passed = row.verdict.Passed();
    ++(passed ? counts_.passed : counts_.failed);
    RingRow entry{run, row.figures, passed};
    // While the ring fills, its size equals run, so row run lands in slot run. Once it is full,
    // run 4096 overwrites slot 0, which held run 0.
    if (ring_.size() < kRingRows) ring_.push_back(entry);
    else ring_[run % kRingRows] = entry;
    hasLatest_ = true;
    latestRun_ = run;
    latest_ = row;
    latestTime_ = time;
    if (copy) {
        // The run is set before the copy is published as const. A reader still holding the
        // previous frame keeps it alive through its own pointer.
        copy->run = run;
        frame_ = std::move(copy);
    }
}

// Damaged and lost stay 0 until this call; the other three counts are kept by Add.
void LiveState::End(const RunOutcome& outcome) {
    std::lock_guard<std::mutex> lock(mutex_);
    status_ = RunStatusName(outcome.status);
    counts_.damaged = outcome.damaged;
    counts_.lost = outcome.lost;
}

std::string LiveState::StateJson() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::string s = "{\"status\":" + JsonString(status_) + ",\"label\":" + JsonString(run_.label) +
                    ",\"commandLine\":" + JsonString(run_.commandLine) + ",\"inputs\":[";
    for (size_t i = 0; i < run_.inputs.size(); ++i) {
        s += std::string(i ? "," : "") + "{\"name\":" + JsonString(run_.inputs[i]);
        // An input that has not begun gets only its name, without kind or size.
        for (const InputStart& start : starts_)
            if (start.name == run_.inputs[i])
                s += ",\"kind\":" + JsonString(start.kind) +
                     ",\"width\":" + std::to_string(start.width) +
                     ",\"height\":" + std::to_string(start.height);
        s += "}";
    }
    s += "],\"limits\":" + LimitsJson(run_.limits) +
         ",\"counts\":{\"evaluated\":" + std::to_string(counts_.evaluated) +
         ",\"passed\":" + std::to_string(counts_.passed) +
         ",\"failed\":" + std::to_string(counts_.failed) +
         ",\"damaged\":" + std::to_string(counts_.damaged) +
         ",\"lost\":" + std::to_string(counts_.lost) + "},\"latest\":";
    // Before the first frame, latest is null and the outer object is closed here.
    if (!hasLatest_) return s + "null}";
    s += "{\"run\":" + std::to_string(latestRun_) + ",\"input\":" + JsonString(latest_.input) +
         ",\"frame\":" + std::to_string(latest_.frame) + ",\"a\":" + Rect4(latest_.a) +
         ",\"b\":" + Rect4(latest_.b) + ",\"record\":" + FiguresJson(latest_.figures) +
         ",\"failed\":[";
    for (size_t k = 0; k < latest_.verdict.failed.size(); ++k)
        s += std::string(k ? "," : "") + std::to_string(latest_.verdict.failed[k]);
    return s + "]}}";
}

std::string LiveState::RowsJson(uint64_t since) const {
    // Copied under the lock, written out after it: the run's writer, which
    // takes the lock for every frame, never waits while a page's answer is
    // formatted.
    std::vector<RingRow> rows;
    uint64_t end = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        end = counts_.evaluated;
        // Clamps since to the runs still held. After 5000 frames the oldest is 904: since=100
        // starts there, since=4990 gives ten rows and since=6000 gives none.
        const uint64_t first = end - ring_.size(), from = std::min(std::max(since, first), end);
        rows.reserve(end - from);
        // In that example the full ring is read from slot 904 to 4095, then from 0 to 903.
        for (uint64_t run = from; run < end; ++run)
            rows.push_back(ring_[ring_.size() < kRingRows ? run : run % kRingRows]);
    }
    // A reader that passes this end as its next since gets only newer rows.
    std::string s = "{\"end\":" + std::to_string(end) + ",\"rows\":[";
    for (size_t i = 0; i < rows.size(); ++i) {
        const RingRow& r = rows[i];
        s += std::string(i > 0 ? "," : "") + "[" + std::to_string(r.run);
        for (size_t k = 0; k < kFigureCount; ++k)
            s += "," + (k == 0 ? std::to_string(r.figures.halfDiff)
                               : LiveJsonNumber(FigureAt(r.figures, k)));
        s += std::string(r.passed ? ",1]" : ",0]");
    }
    return s + "]}";
}

std::shared_ptr<const LiveFrame> LiveState::Frame() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return frame_;
}

std::string LiveState::MetricsText() const {
    // Everything that changes is copied in one locked block, so the counts, status and figures
    // describe the same moment.
    Counts counts;
    std::string status;
    bool hasLatest;
    IndexofY16 figures{};
    double time;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        counts = counts_;
        status = status_;
        hasLatest = hasLatest_;
        figures = latest_.figures;
        time = latestTime_;
    }
    std::string s;
    auto counter = [&](const char* name, const char* help, uint64_t value) {
        s += std::string("# HELP ") + name + " " + help + "\n# TYPE " + name + " counter\n" + name +
             " " + std::to_string(value) + "\n";
    };
    counter("y16index_frames_evaluated_total", "Frames evaluated in this run.", counts.evaluated);
    counter("y16index_frames_passed_total", "Frames that passed every limit.", counts.passed);
    counter("y16index_frames_failed_total", "Frames that failed a limit.", counts.failed);
    counter("y16index_frames_damaged_total", "Frames that arrived damaged.", counts.damaged);
    counter("y16index_frames_lost_total", "Frames a live input lost.", counts.lost);
    // Until a frame arrives these gauges are left out, because a zero would read as a measurement.
    if (hasLatest) {
        s += "# HELP y16index_figure The latest frame's figures.\n# TYPE y16index_figure gauge\n";
        for (size_t k = 0; k < kFigureCount; ++k)
            s += std::string("y16index_figure{figure=\"") + kFigureNames[k] + "\"} " +
                 (k == 0 ? std::to_string(figures.halfDiff) : MetricValue(FigureAt(figures, k))) +
                 "\n";
        s += "# HELP y16index_last_frame_timestamp_seconds When the latest frame was "
             "evaluated.\n# TYPE y16index_last_frame_timestamp_seconds gauge\n"
             "y16index_last_frame_timestamp_seconds " +
             MetricValue(time) + "\n";
    }
    s += "# HELP y16index_run_status The run's status: 1 for the one it is in.\n"
         "# TYPE y16index_run_status gauge\n";
    // One line per status, so a change shows as one series falling to 0 and another rising to 1.
    // The names must match what RunStatusName returns.
    for (const char* name : {"running", "complete", "error", "stopped"})
        s += std::string("y16index_run_status{status=\"") + name + "\"} " +
             (status == name ? "1" : "0") + "\n";
    s += "# HELP y16index_run_info The run's label.\n# TYPE y16index_run_info gauge\n"
         "y16index_run_info{label=\"" +
         MetricLabel(run_.label) + "\"} 1\n";
    return s;
}

}  // namespace y16tool
