/*
 * Defines the scalar kernel table and chooses among the tables built for the target. The target is
 * settled by the preprocessor; on x86 a check at run time also decides whether AVX2 may be used.
 * One function lists the usable tables, the other returns the preferred one.
 */
#include "stats/dispatch.h"

// 32-bit x86 builds take SSE2 as their baseline too: the figures need its
// IEEE doubles, so the build asks for it everywhere.
#if defined(__x86_64__) || defined(_M_X64) || defined(__i386__) || defined(_M_IX86)
#  define Y16INDEX_X86 1
#endif

namespace y16index {

// A namespace-scope const has internal linkage by default; this declaration makes the table
// visible to other files.
extern const Kernels kScalarKernels;
const Kernels kScalarKernels = {"scalar",           ScalarFrameRows,     ScalarSpanRows,
                                 ScalarSpanRowSums,  ScalarAcceptedRow,   ScalarProbeCountRow,
                                 ScalarRunExtremes,  ScalarRunsBeyond};

#if defined(Y16INDEX_X86)
extern const Kernels kSse2Kernels;
extern const Kernels kAvx2Kernels;

static bool HasAvx2() {
#  if defined(__GNUC__)
    return __builtin_cpu_supports("avx2");
#  else
    return false;
#  endif
}
#elif defined(__aarch64__)
extern const Kernels kNeonKernels;
#elif defined(Y16INDEX_WASM_SIMD)
extern const Kernels kSse2Kernels;  // through emscripten's SSE2 intrinsics on SIMD128
#endif

int AvailableKernels(const Kernels** out, int capacity) {
    // Three slots suffice: x86 with AVX2 fills them all, the other targets at most two.
    const Kernels* all[3] = {&kScalarKernels};
    int n = 1;
#if defined(Y16INDEX_X86)
    all[n++] = &kSse2Kernels;
    if (HasAvx2()) all[n++] = &kAvx2Kernels;
#elif defined(__aarch64__)
    all[n++] = &kNeonKernels;
#elif defined(Y16INDEX_WASM_SIMD)
    all[n++] = &kSse2Kernels;
#endif
    int written = 0;
    // The scalar table comes first, so a small capacity drops the later sets; zero writes nothing.
    for (int i = 0; i < n && written < capacity; ++i) out[written++] = all[i];
    return written;
}

const Kernels& BestKernels() {
#if defined(Y16INDEX_X86)
    // The AVX2 table is handed out only after the check, since a processor without those
    // instructions would fault on them.
    return HasAvx2() ? kAvx2Kernels : kSse2Kernels;
#elif defined(__aarch64__)
    return kNeonKernels;
#elif defined(Y16INDEX_WASM_SIMD)
    return kSse2Kernels;
#else
    return kScalarKernels;
#endif
}

}  // namespace y16index
