/*
 * Converts rectangles to and from text, supplies the two defaults and checks a rectangle against a
 * frame. Right and bottom are exclusive edges, so they may equal the frame's width and height.
 * Parsing accepts empty or negative rectangles; only CheckRect rejects them.
 */
#include "rect.h"

#include <cerrno>
#include <cstdlib>

namespace y16tool {

bool ParseRect(const std::string& text, Rect& r) {
    int32_t v[4];
    const char* at = text.c_str();
    for (int i = 0; i < 4; ++i) {
        char* end = nullptr;
        errno = 0;
        const long long n = std::strtoll(at, &end, 10);
        if (end == at || errno != 0 || n < INT32_MIN || n > INT32_MAX) return false;
        // The separator must follow the number at once: a comma after the first three, the end of
        // the text after the fourth. So "1,2,3" and "1,2,3,4,5" both fail.
        if (*end != (i < 3 ? ',' : '\0')) return false;
        v[i] = static_cast<int32_t>(n);
        at = end + 1;
    }
    r = Rect{v[0], v[1], v[2], v[3]};
    return true;
}

Rect DefaultA(int32_t width, int32_t height) {
    // At least 1, so a side under 4 still gives a non-empty box. 640x480 gives 240,180,400,300.
    const int32_t w = width / 4 > 0 ? width / 4 : 1, h = height / 4 > 0 ? height / 4 : 1;
    const int32_t left = (width - w) / 2, top = (height - h) / 2;
    return Rect{left, top, left + w, top + h};
}

Rect DefaultB(int32_t width, int32_t height) {
    return Rect{0, 0, width / 4 > 0 ? width / 4 : 1, height / 4 > 0 ? height / 4 : 1};
}

std::string RectText(const Rect& r) {
    return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) +
           "," + std::to_string(r.bottom);
}

std::string CheckRect(const char* name, const Rect& r, int32_t width, int32_t height) {
    const std::string text = std::string("rectangle ") + name + " " + RectText(r);
    if (r.left >= r.right || r.top >= r.bottom) return text + " is empty";
    if (r.left < 0 || r.top < 0 || r.right > width || r.bottom > height)
        return text + " is outside the " + std::to_string(width) + "x" + std::to_string(height) +
               " frame";
    return "";
}

}  // namespace y16tool
