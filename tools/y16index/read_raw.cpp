#include <string>

#include "sequence.h"

// Raw Y16: little-endian samples, rows back to back, any whole number of
// frames. Assembled byte by byte so that the host's byte order does not matter.
std::string ReadRaw(const Bytes& bytes, int32_t width, int32_t height, Sequence& out) {
    std::string problem = CheckFrameSize(width, height);
    if (!problem.empty()) return problem;
    const size_t frameBytes = static_cast<size_t>(width) * static_cast<size_t>(height) * 2;
    if (bytes.empty()) return "empty file";
    if (bytes.size() % frameBytes != 0)
        return std::to_string(bytes.size()) + " bytes is not a whole number of " + std::to_string(width) + "x" +
               std::to_string(height) + " frames (" + std::to_string(frameBytes) + " bytes each)";
    out.width = width;
    out.height = height;
    out.samples.resize(bytes.size() / 2);
    for (size_t i = 0; i < out.samples.size(); ++i)
        out.samples[i] = static_cast<uint16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
    return "";
}
