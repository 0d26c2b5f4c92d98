// How every source that reads frames back to back words a last frame cut
// short, so that a file and a pipeline over the same bytes say the same.
#ifndef Y16INDEX_TOOL_SOURCES_PARTIAL_FRAME_H
#define Y16INDEX_TOOL_SOURCES_PARTIAL_FRAME_H

#include <cstdint>
#include <string>

namespace y16tool {

// "a partial last frame of 78816 bytes after 1 whole frames (a 384x288 frame
// is 221184 bytes)"
std::string PartialFrameProblem(uint64_t bytes, uint64_t wholeFrames, int32_t width,
                                int32_t height);

}  // namespace y16tool

#endif
