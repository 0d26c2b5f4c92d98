/*
 * Walks one offset through the whole file in memory, so each step starts where the last one
 * stopped. ReadPgm takes the magic and then three header fields through Number, which skips blanks
 * and comments first. It checks them, appends the samples to the sequence and goes round again if
 * anything but blanks or comments follows. An empty string means success; on an error, samples of
 * earlier images stay in the output.
 */
#include <string>

#include "sequence.h"

namespace {

// Skips whitespace and comments between header fields.
void SkipSpace(const Bytes& b, size_t& at) {
    while (at < b.size()) {
        const unsigned char c = b[at];
        if (c == '#') {
            while (at < b.size() && b[at] != '\n' && b[at] != '\r') ++at;
        } else if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f') {
            ++at;
        } else {
            return;
        }
    }
}

// A decimal header field; -1 when missing or absurdly long.
int64_t Number(const Bytes& b, size_t& at) {
    SkipSpace(b, at);
    int64_t value = -1;
    int digits = 0;
    while (at < b.size() && b[at] >= '0' && b[at] <= '9') {
        // The -1 start tells "no digit" from a real 0: the first digit replaces it, so "12" goes
        // -1, 1, 12.
        value = (value < 0 ? 0 : value * 10) + (b[at] - '0');
        // Nine digits are accepted, at most 999999999; a tenth gives -1, which the caller reports
        // as a corrupt header.
        if (++digits > 9) return -1;
        ++at;
    }
    return value;
}

}  // namespace

// Binary PGM (P5) with a maxval above 255: big-endian samples. Several
// images of the same size back to back in one file make a sequence.
std::string ReadPgm(const Bytes& bytes, Sequence& out) {
    size_t at = 0;
    int image = 0;
    while (true) {
        const std::string where = image == 0 ? "" : " (image " + std::to_string(image) + ")";
        if (at + 2 > bytes.size() || bytes[at] != 'P') return "not a PGM file" + where;
        if (bytes[at + 1] != '5') return "not a binary 16-bit PGM (P" + std::string(1, static_cast<char>(bytes[at + 1])) + ")" + where;
        at += 2;
        const int64_t width = Number(bytes, at);
        const int64_t height = Number(bytes, at);
        const int64_t maxval = Number(bytes, at);
        if (width < 0 || height < 0 || maxval < 0) return "corrupt PGM header" + where;
        if (maxval < 256 || maxval > 65535)
            return "not a 16-bit PGM (maxval " + std::to_string(maxval) + ")" + where;
        std::string problem = CheckFrameSize(width, height);
        if (!problem.empty()) return problem + where;
        if (image > 0 && (width != out.width || height != out.height))
            return "images of different sizes in one PGM file" + where;
        // Exactly one whitespace character ends the header.
        if (at >= bytes.size()) return "truncated PGM header" + where;
        ++at;
        const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
        // The offset was below the size before its last step, so this subtraction cannot wrap. Two
        // bytes are needed per sample: a 4x3 image needs 24.
        if (bytes.size() - at < count * 2)
            return "truncated PGM: " + std::to_string(bytes.size() - at) + " of " + std::to_string(count * 2) +
                   " sample bytes" + where;
        out.width = static_cast<int32_t>(width);
        out.height = static_cast<int32_t>(height);
        const size_t first = out.samples.size();
        out.samples.resize(first + count);
        for (size_t i = 0; i < count; ++i, at += 2)
            out.samples[first + i] = static_cast<uint16_t>(bytes[at] << 8 | bytes[at + 1]);
        ++image;
        size_t next = at;
        SkipSpace(bytes, next);
        if (next >= bytes.size()) return "";
        // Whatever follows must be a full header again, so stray bytes after the last image make
        // the whole read fail.
        at = next;
    }
}
