// The evaluation of one frame with a given set of row kernels.
#pragma once
#include "GetIndexofY16.h"
#include "stats/kernels/kernels.h"
#include "stats/rect.h"

namespace y16index {

// Everything GetIndexofY16 does, with `kernels` doing the reading: the export
// passes the processor's best, tests pass each in turn.
IndexofY16 Evaluate(const Kernels& kernels, const uint16_t* y16, int32_t aLeft, int32_t aTop,
                    int32_t aRight, int32_t aBottom, int32_t bLeft, int32_t bTop, int32_t bRight,
                    int32_t bBottom, int32_t width, int32_t height);

// The figures of a frame within the kernels' limits (rectangles of no
// negative extent, a frame of width >= 1 and height >= 2), from the given
// probe levels: any give the same figures, ChooseProbeLevels' just sooner.
IndexofY16 EvaluateWithProbeLevels(const Kernels& kernels, const uint16_t* y16, Rect a, Rect b,
                                   int32_t width, int32_t height, ProbeLevels probe);

}  // namespace y16index
