// What the report keeps of a run's frames, in memory that does not grow with
// the run: each plot column's range of every figure, and the rows of the
// frames table (the failing frames and an evenly spaced sample).
#ifndef Y16INDEX_TOOL_REPORT_SUMMARY_H
#define Y16INDEX_TOOL_REPORT_SUMMARY_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "GetIndexofY16.h"
#include "output.h"

namespace y16tool {

// The frames that fall in one column of a plot.
struct Column {
    std::array<double, kFigureCount> min, max;      // of the finite values; min > max when none
    uint64_t failed = 0;                            // frames that failed any limit
    std::array<uint64_t, kFigureCount> failedOn{};  // frames that failed a limit on the figure
};

// The frames of a run in at most `columns` columns of consecutive frames,
// each column's min and max kept as frames arrive. A column starts as one
// frame; when the columns are full, neighbours are merged pairwise and each
// column holds twice as many frames from then on.
class ColumnSummary {
public:
    explicit ColumnSummary(size_t columns);
    // `failedFigures`: bit k set when the frame failed a limit on figure k.
    void Add(const IndexofY16& figures, bool failed, unsigned failedFigures);

    uint64_t Frames() const { return frames_; }
    uint64_t FramesPerColumn() const { return perColumn_; }
    // Column k holds the frames [k * FramesPerColumn(), (k + 1) * FramesPerColumn()).
    const std::vector<Column>& Columns() const { return columns_; }

private:
    size_t capacity_;
    uint64_t frames_ = 0, perColumn_ = 1;
    std::vector<Column> columns_;
};

// A frame as the frames table shows it.
struct TableRow {
    uint64_t run = 0;  // among all frames of the run
    size_t inputIndex = 0;
    uint64_t frame = 0;  // within its input
    IndexofY16 figures{};
    std::vector<size_t> failed;  // indices of the limits it failed
};

// The frames table's rows: the first `failing` frames that failed a limit,
// and every Stride()-th frame of the run, the stride doubling whenever more
// than `sampled` would be kept.
class TableSample {
public:
    TableSample(size_t failing, size_t sampled);
    // `run`: the frame's index among all frames of the run, one more each call.
    void Add(uint64_t run, const Row& row);

    // Both kinds, in run order, each frame once.
    std::vector<TableRow> Rows() const;
    uint64_t Stride() const { return stride_; }
    uint64_t FailingNotKept() const { return failingNotKept_; }
    // Whether every frame of the run is among the rows.
    bool HoldsEveryFrame() const { return stride_ == 1; }

private:
    size_t failingCapacity_, sampledCapacity_;
    uint64_t stride_ = 1, failingNotKept_ = 0;
    std::vector<TableRow> failing_, sampled_;
};

}  // namespace y16tool

#endif
