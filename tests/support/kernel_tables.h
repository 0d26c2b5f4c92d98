// Every kernel table this processor runs, for the tests and the fuzz target
// that check each of them.
#pragma once
#include <vector>

#include "stats/kernels/dispatch.h"

namespace testframes {

inline std::vector<const y16index::Kernels*> AvailableKernelTables() {
    const y16index::Kernels* found[8];
    const int n = y16index::AvailableKernels(found, 8);
    return {found, found + n};
}

}  // namespace testframes
