// The choice of row kernels for the processor the call runs on.
#pragma once
#include "stats/kernels/kernels.h"

namespace y16index {

// The fastest kernels this processor runs. Decided anew at every call (a
// look at the processor's feature flags), so the library keeps no state.
const Kernels& BestKernels();

// Every kernel table of this build that this processor runs, the portable one
// first; returns how many were written to `out` (at most `capacity`).
int AvailableKernels(const Kernels** out, int capacity);

}  // namespace y16index
