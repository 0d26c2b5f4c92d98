// The exported entry: the evaluation with the processor's best row kernels.
#include "GetIndexofY16.h"

#include "stats/kernels/dispatch.h"
#include "stats/evaluate.h"

// The kernel set is asked for on every call, so this entry holds no state. A region of negative
// size makes Evaluate throw std::bad_array_new_length, which passes through here to the caller.
extern "C" IndexofY16 GetIndexofY16(const uint16_t* y16, int32_t aLeft, int32_t aTop,
                                    int32_t aRight, int32_t aBottom, int32_t bLeft, int32_t bTop,
                                    int32_t bRight, int32_t bBottom, int32_t width,
                                    int32_t height) {
    return y16index::Evaluate(y16index::BestKernels(), y16, aLeft, aTop, aRight, aBottom, bLeft,
                              bTop, bRight, bBottom, width, height);
}
