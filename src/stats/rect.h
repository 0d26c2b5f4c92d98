// The rectangles of the contrast figure.
#pragma once
#include <cstddef>
#include <cstdint>

namespace y16index {

// Frame coordinates; left and top inclusive, right and bottom exclusive.
struct Rect {
    int32_t left, top, right, bottom;
};

// (right - left) * (bottom - top) < 0: exactly one extent is negative.
inline bool HasNegativeCount(Rect r) {
    const int64_t cols = static_cast<int64_t>(r.right) - r.left;
    const int64_t rows = static_cast<int64_t>(r.bottom) - r.top;
    return (cols < 0 && rows > 0) || (cols > 0 && rows < 0);
}

// 0 <= left < right <= width and 0 <= top < bottom <= height.
inline bool IsInsideFrame(Rect r, int32_t width, int32_t height) {
    return 0 <= r.left && r.left < r.right && r.right <= width && 0 <= r.top && r.top < r.bottom &&
           r.bottom <= height;
}

// A rectangle inside the frame as a strided block: its first sample, its
// extents, and the frame's width as the row stride.
struct Block {
    const uint16_t* first;
    int32_t cols, rows;
};

inline Block BlockOf(const uint16_t* frame, int32_t width, Rect r) {
    return {frame + static_cast<ptrdiff_t>(r.top) * width + r.left, r.right - r.left,
            r.bottom - r.top};
}

}  // namespace y16index
