// The frame as a picture: a perceptual palette, PNG encoding, base64.
#ifndef Y16INDEX_TOOL_REPORT_IMAGE_H
#define Y16INDEX_TOOL_REPORT_IMAGE_H

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "output.h"

namespace y16tool {

using Rgb = std::array<unsigned char, 3>;

// 256 colours from black through purple and orange to pale yellow, even in
// perceived lightness, so that warm is bright.
std::vector<Rgb> Palette();

// Maps each sample to the palette, low and below to the first entry, high and
// above to the last; returns width * height * 3 bytes.
std::vector<unsigned char> Colourise(const uint16_t* samples, int32_t width, int32_t height,
                                     uint16_t low, uint16_t high, const std::vector<Rgb>& palette);

// An 8-bit RGB PNG in memory; empty when libpng fails.
std::vector<unsigned char> EncodePng(const std::vector<unsigned char>& rgb, int32_t width,
                                     int32_t height);

std::string Base64(const std::vector<unsigned char>& bytes);

// How a page shows a frame: every step-th sample of every step-th row, with
// the least step that keeps it within `maxSamples` (step 1: the whole frame).
struct Thinned {
    int32_t step = 1, width = 0, height = 0;
    size_t Samples() const { return static_cast<size_t>(width) * static_cast<size_t>(height); }
};
Thinned ThinnedShape(int32_t width, int32_t height, size_t maxSamples);

// Writes `shape`'s samples of `frame` to `out` (shape.Samples() of them). It
// allocates nothing, so that it may run under ReadMapped (mapped.h).
void CopyThinned(const FrameView& frame, const Thinned& shape, uint16_t* out);

}  // namespace y16tool

#endif
