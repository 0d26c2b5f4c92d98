/*
 * Loads a whole input into a Sequence, picking the reader by the end of the file name, in upper or
 * lower case. The name - means stdin, which is always taken as raw samples. Problems come back as
 * text, with an empty string for success.
 */
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "sequence.h"

namespace {

std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return s;
}

bool EndsWith(const std::string& s, const char* tail) {
    const size_t n = std::strlen(tail);
    // The size test comes first because s.size() - n would wrap around for a shorter name.
    return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

std::string ReadAll(std::FILE* file, Bytes& bytes) {
    unsigned char buffer[1 << 16];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes.insert(bytes.end(), buffer, buffer + got);
    if (std::ferror(file)) return std::string("read error: ") + std::strerror(errno);
    return "";
}

std::string ReadFile(const std::string& path, Bytes& bytes) {
    if (path == "-") return ReadAll(stdin, bytes);
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return std::strerror(errno);
    // The error text is made inside ReadAll, before fclose can change errno.
    std::string problem = ReadAll(file, bytes);
    std::fclose(file);
    return problem;
}

}  // namespace

std::string CheckFrameSize(int64_t width, int64_t height) {
    // The sides are tested before the product, so it is formed only from values up to kMaxSide.
    if (width < 1 || height < 2 || width > kMaxSide || height > kMaxSide || width * height > kMaxSamples)
        return "frame size " + std::to_string(width) + "x" + std::to_string(height) +
               " outside 1..32768 x 2..32768";
    return "";
}

std::string ReadInput(const std::string& path, int32_t width, int32_t height, Sequence& out) {
    out.name = path;
    const std::string lower = Lower(path);
    if (path != "-" && (EndsWith(lower, ".tif") || EndsWith(lower, ".tiff"))) {
        // Opened only to get the system's reason, such as a missing file, since ReadTiff is handed
        // the path and not the bytes.
        std::FILE* probe = std::fopen(path.c_str(), "rb");
        if (!probe) return std::strerror(errno);
        std::fclose(probe);
        return ReadTiff(path, out);
    }
    Bytes bytes;
    std::string problem = ReadFile(path, bytes);
    if (!problem.empty()) return problem;
    if (path != "-" && EndsWith(lower, ".pgm")) return ReadPgm(bytes, out);
    if (path != "-" && EndsWith(lower, ".png")) return ReadPng(bytes, out);
    if (width == 0 || height == 0) return "raw input needs --width and --height";
    return ReadRaw(bytes, width, height, out);
}
