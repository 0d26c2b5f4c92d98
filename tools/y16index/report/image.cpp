/*
 * Makes a frame small enough and printable enough to embed in a page. For a picture, the palette
 * colours the samples, libpng writes the RGB bytes into memory, and base64 turns them into text.
 * Thinning works as a pair: the shape is computed first and sizes the buffer that the copy then
 * fills.
 */
#include "image.h"

#include <png.h>

#include <algorithm>
#include <csetjmp>

namespace y16tool {

std::vector<Rgb> Palette() {
    // Ten evenly spaced stops of the "inferno" map, interpolated linearly.
    static const unsigned char stops[10][3] = {
        {0x00, 0x00, 0x04}, {0x1b, 0x0c, 0x41}, {0x4a, 0x0c, 0x6b}, {0x78, 0x1c, 0x6d},
        {0xa5, 0x2c, 0x60}, {0xcf, 0x44, 0x46}, {0xed, 0x69, 0x25}, {0xfb, 0x9b, 0x06},
        {0xf7, 0xd1, 0x3d}, {0xfc, 0xff, 0xa4}};
    std::vector<Rgb> palette(256);
    for (int i = 0; i < 256; ++i) {
        const double t = i * 9.0 / 255.0;
        // Entry 255 gives t = 9, past the last segment; held at segment 8 it gets f = 1 and so the
        // last stop exactly. Entry 100 gives t = 3.53, so red is 120 + 45 * 0.53, rounded to 144.
        const int s = t >= 9.0 ? 8 : static_cast<int>(t);
        const double f = t - s;
        for (int c = 0; c < 3; ++c)
            palette[i][c] =
                static_cast<unsigned char>(stops[s][c] + (stops[s + 1][c] - stops[s][c]) * f + 0.5);
    }
    return palette;
}

std::vector<unsigned char> Colourise(const uint16_t* samples, int32_t width, int32_t height,
                                     uint16_t low, uint16_t high, const std::vector<Rgb>& palette) {
    const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
    std::vector<unsigned char> rgb(count * 3);
    const double span = high > low ? static_cast<double>(high - low) : 1.0;
    for (size_t i = 0; i < count; ++i) {
        const uint16_t v = samples[i];
        // The low test comes first, so a flat frame with low equal to high takes entry 0. With low
        // 1000 and high 3000, a sample of 2000 gives 127.5 + 0.5, entry 128.
        int index = v <= low    ? 0
                    : v >= high ? 255
                                : static_cast<int>((v - low) * 255.0 / span + 0.5);
        for (int c = 0; c < 3; ++c) rgb[3 * i + c] = palette[index][c];
    }
    return rgb;
}

namespace {

void Append(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<std::vector<unsigned char>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

void Flush(png_structp) {}

bool Encode(png_structp png, png_infop info, const std::vector<unsigned char>& rgb, int32_t width,
            int32_t height, std::vector<unsigned char>& out) {
    // libpng reports an error by jumping back to this line. The jump would skip destructors, so no
    // local here may need one; the caller owns the structs and the output.
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_write_fn(png, &out, Append, Flush);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int32_t y = 0; y < height; ++y)
        png_write_row(png, const_cast<png_bytep>(rgb.data() + static_cast<size_t>(y) * width * 3));
    png_write_end(png, nullptr);
    return true;
}

}  // namespace

std::vector<unsigned char> EncodePng(const std::vector<unsigned char>& rgb, int32_t width,
                                     int32_t height) {
    std::vector<unsigned char> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png) return out;
    png_infop info = png_create_info_struct(png);
    // A failure midway leaves part of a PNG in `out`, hence the clearing.
    if (!info || !Encode(png, info, rgb, width, height, out)) out.clear();
    png_destroy_write_struct(&png, info ? &info : nullptr);
    return out;
}

std::string Base64(const std::vector<unsigned char>& bytes) {
    static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    for (size_t i = 0; i < bytes.size(); i += 3) {
        // Missing bytes of the last group count as zero and their digits become '='. The single
        // byte 0x4d gives 19, 16 and two pads: "TQ==".
        const uint32_t n = static_cast<uint32_t>(bytes[i]) << 16 |
                           (i + 1 < bytes.size() ? static_cast<uint32_t>(bytes[i + 1]) << 8 : 0) |
                           (i + 2 < bytes.size() ? bytes[i + 2] : 0);
        out += digits[n >> 18 & 63];
        out += digits[n >> 12 & 63];
        out += i + 1 < bytes.size() ? digits[n >> 6 & 63] : '=';
        out += i + 2 < bytes.size() ? digits[n & 63] : '=';
    }
    return out;
}

Thinned ThinnedShape(int32_t width, int32_t height, size_t maxSamples) {
    Thinned shape;
    for (;; ++shape.step) {
        // Rounded up, because row and column 0 are always taken. 640x512 within 100000 samples
        // fails at step 1 (327680) and fits at step 2 (320x256). A non-empty frame needs
        // `maxSamples` of at least 1 for the loop to end.
        shape.width = (width + shape.step - 1) / shape.step;
        shape.height = (height + shape.step - 1) / shape.step;
        if (shape.Samples() <= maxSamples) return shape;
    }
}

void CopyThinned(const FrameView& frame, const Thinned& shape, uint16_t* out) {
    for (int32_t y = 0; y < frame.height; y += shape.step) {
        const uint16_t* line = frame.samples + static_cast<size_t>(y) * frame.width;
        if (shape.step == 1) {
            out = std::copy(line, line + frame.width, out);
        } else {
            for (int32_t x = 0; x < frame.width; x += shape.step) *out++ = line[x];
        }
    }
}

}  // namespace y16tool
