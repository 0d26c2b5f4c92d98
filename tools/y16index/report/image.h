// The frame as a picture: a perceptual palette, PNG encoding, base64.
#ifndef Y16INDEX_TOOL_REPORT_IMAGE_H
#define Y16INDEX_TOOL_REPORT_IMAGE_H

#include <array>
#include <cstdint>
#include <string>
#include <vector>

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

}  // namespace y16tool

#endif
