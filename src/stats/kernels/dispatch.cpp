/*
 * Selects kernel tables by walking kBuiltKernels in order and asking the processor about each
 * entry's needs.
 */
#include "stats/kernels/dispatch.h"

namespace y16index {
namespace {

bool ProcessorHas(Needs needs) {
    switch (needs) {
        case Needs::Nothing: return true;
        case Needs::Avx2:
#if defined(__GNUC__) && defined(Y16INDEX_X86)
            return __builtin_cpu_supports("avx2");
#else
            // Without the builtin the answer is no, so such a build passes over an AVX2 table.
            return false;
#endif
    }
    return false;
}

}  // namespace

int AvailableKernels(const Kernels** out, int capacity) {
    int written = 0;
    for (const KernelsEntry& entry : kBuiltKernels)
        if (written < capacity && ProcessorHas(entry.needs)) out[written++] = entry.kernels;
    return written;
}

const Kernels& BestKernels() {
    const Kernels* best = &scalar::kKernels;
    // No early exit: a later match replaces an earlier one, so table order decides.
    for (const KernelsEntry& entry : kBuiltKernels)
        if (ProcessorHas(entry.needs)) best = entry.kernels;
    return *best;
}

}  // namespace y16index
