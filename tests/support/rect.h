// The rectangles of a call, as the tests and the fuzz target pass them: the
// type the tool and the GStreamer element use (the library keeps its own).
#pragma once
#include <cstdint>

#include "../../tools/y16index/common/rect.h"  // header only: the struct

namespace testframes {

// Left and top inclusive, right and bottom exclusive.
using Rect = y16tool::Rect;

// Exactly one extent negative, in exact arithmetic: the call throws.
inline bool NegativeCount(const Rect& r) {
    const int64_t cols = static_cast<int64_t>(r.right) - r.left;
    const int64_t rows = static_cast<int64_t>(r.bottom) - r.top;
    return cols * rows < 0;
}

inline bool Inside(const Rect& r, int32_t width, int32_t height) {
    return r.left >= 0 && r.left < r.right && r.right <= width && r.top >= 0 && r.top < r.bottom &&
           r.bottom <= height;
}

}  // namespace testframes
