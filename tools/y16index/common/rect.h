// Rectangles A and B in frame coordinates, as the tool and the GStreamer
// element take them: the same text, the same defaults, the same checks.
#ifndef Y16INDEX_TOOL_COMMON_RECT_H
#define Y16INDEX_TOOL_COMMON_RECT_H

#include <cstdint>
#include <string>

namespace y16tool {

struct Rect {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
};

// "L,T,R,B", four signed 32-bit integers; false for anything else.
bool ParseRect(const std::string& text, Rect& r);

// The rectangles used for a frame when none are given: A is a box of a
// quarter of the width and height at the centre, B the same box in the
// top-left corner.
Rect DefaultA(int32_t width, int32_t height);
Rect DefaultB(int32_t width, int32_t height);

// "L,T,R,B", as ParseRect reads it.
std::string RectText(const Rect& r);

// Empty when `r` lies inside a width x height frame, else the problem.
std::string CheckRect(const char* name, const Rect& r, int32_t width, int32_t height);

}  // namespace y16tool

#endif
