// One input of the tool: a file (or stdin) holding one or more frames of the
// same size, kept as native-order samples, frames back to back.
#ifndef Y16INDEX_TOOL_SEQUENCE_H
#define Y16INDEX_TOOL_SEQUENCE_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct Sequence {
    std::string name;
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint16_t> samples;

    size_t FrameSamples() const { return static_cast<size_t>(width) * static_cast<size_t>(height); }
    size_t Frames() const { return FrameSamples() == 0 ? 0 : samples.size() / FrameSamples(); }
    const uint16_t* Frame(size_t i) const { return samples.data() + i * FrameSamples(); }
};

// Readers return an empty string on success, otherwise the problem in a few
// words (the caller prefixes the file name).
using Bytes = std::vector<unsigned char>;

std::string ReadRaw(const Bytes& bytes, int32_t width, int32_t height, Sequence& out);
std::string ReadPgm(const Bytes& bytes, Sequence& out);
std::string ReadPng(const Bytes& bytes, Sequence& out);
std::string ReadTiff(const std::string& path, Sequence& out);

// Picks the reader by the file name's extension (.pgm, .png, .tif, .tiff);
// anything else, and "-" for stdin, is raw Y16 and needs width and height.
std::string ReadInput(const std::string& path, int32_t width, int32_t height, Sequence& out);

// The largest frame side the tool accepts; the library's exact limits.
constexpr int64_t kMaxSide = 32768;
constexpr int64_t kMaxSamples = 2147483647;
std::string CheckFrameSize(int64_t width, int64_t height);

#endif
