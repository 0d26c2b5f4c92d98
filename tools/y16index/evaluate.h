// Evaluating many frames on a pool of threads, results in input order.
#ifndef Y16INDEX_TOOL_EVALUATE_H
#define Y16INDEX_TOOL_EVALUATE_H

#include <chrono>
#include <cstdint>
#include <vector>

#include "GetIndexofY16.h"
#include "options.h"

struct Job {
    const uint16_t* frame;
    int32_t width, height;
    Rect a, b;  // already checked against the frame
};

// Shows a progress bar on stderr when `progress` is set and the run, counted
// from `start` so that reading the files counts too, takes more than about a second.
std::vector<IndexofY16> EvaluateAll(const std::vector<Job>& jobs, unsigned threads, bool progress,
                                    std::chrono::steady_clock::time_point start);

#endif
