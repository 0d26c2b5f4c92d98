// SSE2 forms of the row kernels, 16 samples a step: the baseline of every
// x86-64 processor.
//
// madd works on signed 16-bit lanes, so each sample v is taken as
// s = v - 32768 (a flip of the top bit): sum v = sum s + 32768 n and
// sum v^2 = sum s^2 + 65536 sum s + 2^30 n. A pair of squares of s reaches
// 2^31 at most, which a 32-bit lane holds when read as unsigned; each pair
// goes on into 64-bit lanes. A row's sum of s stays within 2^30.
#include <emmintrin.h>

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "stats/kernels/kernels.h"

namespace y16index::sse2 {
namespace {
#include "stats/kernels/frame_steps.inc"
#include "stats/kernels/x86/sse2_ops.inc"
#include "stats/kernels/x86/row_kernels.inc"
}  // namespace

// The subsample's strip extremes: the portable loop, which the compiler
// vectorises for SSE2 as well as by hand.
extern const Kernels kKernels = [] {
    Kernels k{};
    k.name = "sse2";
    k.frameRows = FrameRows;
    k.blockRows = BlockRows;
    k.blockRowSums = BlockRowSums;
    k.acceptedRow = AcceptedRow;
    k.probeCountRow = ProbeCountRow;
    k.stripExtremes = scalar::StripExtremes;
    k.stripsBeyond = scalar::StripsBeyond;
    return k;
}();

}  // namespace y16index::sse2
