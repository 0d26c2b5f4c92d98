/*
 * Builds the message for a last frame cut short, setting the bytes received against a whole
 * frame's size.
 */
#include "partial_frame.h"

namespace y16tool {

std::string PartialFrameProblem(uint64_t bytes, uint64_t wholeFrames, int32_t width,
                                int32_t height) {
    // Widened before multiplying, so large dimensions do not overflow 32 bits.
    const uint64_t frameBytes = uint64_t(width) * uint64_t(height) * 2;
    return "a partial last frame of " + std::to_string(bytes) + " bytes after " +
           std::to_string(wholeFrames) + " whole frames (a " + std::to_string(width) + "x" +
           std::to_string(height) + " frame is " + std::to_string(frameBytes) + " bytes)";
}

}  // namespace y16tool
