/*
 * Condenses a run into bounded memory as its frames arrive. One class keeps each figure's range
 * and failure counts per column, halving its columns when full; the other keeps the first failing
 * frames and an evenly strided sample, thinned when it overflows. Frames must be added in run
 * order, because the rows are later merged by run index.
 */
#include "summary.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace y16tool {

namespace {

// Infinities are neutral for min and max, so a column without a finite value stays at min above
// max.
Column EmptyColumn() {
    Column c;
    c.min.fill(INFINITY);
    c.max.fill(-INFINITY);
    return c;
}

void MergeInto(Column& into, const Column& other) {
    for (size_t k = 0; k < kFigureCount; ++k) {
        into.min[k] = std::min(into.min[k], other.min[k]);
        into.max[k] = std::max(into.max[k], other.max[k]);
        into.failedOn[k] += other.failedOn[k];
    }
    into.failed += other.failed;
}

}  // namespace

// An even capacity of at least 2 lets columns pair up without a remainder: 601 becomes 600, and 0
// becomes 2.
ColumnSummary::ColumnSummary(size_t columns)
    : capacity_(std::max<size_t>(2, columns & ~size_t{1})) {
    columns_.reserve(capacity_);
}

void ColumnSummary::Add(const IndexofY16& figures, bool failed, unsigned failedFigures) {
    if (frames_ / perColumn_ == capacity_) {
        // Full: every column holds perColumn_ frames, so pairs merge evenly.
        for (size_t k = 0; k < capacity_ / 2; ++k) {
            // In place is enough: sources 2k and 2k+1 are never behind the target k.
            columns_[k] = columns_[2 * k];
            MergeInto(columns_[k], columns_[2 * k + 1]);
        }
        columns_.resize(capacity_ / 2);
        perColumn_ *= 2;
    }
    const size_t index = static_cast<size_t>(frames_ / perColumn_);
    if (index == columns_.size()) columns_.push_back(EmptyColumn());
    Column& c = columns_[index];
    for (size_t k = 0; k < kFigureCount; ++k) {
        const double v = FigureAt(figures, k);
        // NaN and infinity stay out of the range, yet their failures still count.
        if (std::isfinite(v)) {
            c.min[k] = std::min(c.min[k], v);
            c.max[k] = std::max(c.max[k], v);
        }
        if (failedFigures & (1u << k)) ++c.failedOn[k];
    }
    c.failed += failed;
    ++frames_;
}

TableSample::TableSample(size_t failing, size_t sampled)
    : failingCapacity_(failing), sampledCapacity_(std::max<size_t>(1, sampled)) {}

void TableSample::Add(uint64_t run, const Row& row) {
    auto tableRow = [&] {
        return TableRow{run, row.inputIndex, row.frame, row.figures, row.verdict.failed};
    };
    if (!row.verdict.Passed()) {
        if (failing_.size() < failingCapacity_) failing_.push_back(tableRow());
        else ++failingNotKept_;
    }
    if (run % stride_ != 0) return;
    sampled_.push_back(tableRow());
    // With room for 2, runs 0, 1, 2 thin to 0, 2.
    if (sampled_.size() <= sampledCapacity_) return;
    // Too many: keep every other one, those on the doubled stride.
    stride_ *= 2;
    sampled_.erase(std::remove_if(sampled_.begin(), sampled_.end(),
                                  [&](const TableRow& r) { return r.run % stride_ != 0; }),
                   sampled_.end());
}

std::vector<TableRow> TableSample::Rows() const {
    std::vector<TableRow> rows;
    rows.reserve(failing_.size() + sampled_.size());
    std::merge(failing_.begin(), failing_.end(), sampled_.begin(), sampled_.end(),
               std::back_inserter(rows),
               [](const TableRow& x, const TableRow& y) { return x.run < y.run; });
    // A failing frame on the stride is in both lists.
    rows.erase(std::unique(rows.begin(), rows.end(),
                           [](const TableRow& x, const TableRow& y) { return x.run == y.run; }),
               rows.end());
    return rows;
}

}  // namespace y16tool
