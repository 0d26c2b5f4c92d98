/*
 * Decodes a PNG held in memory through libpng, feeding it from a Source that also carries the
 * error text. ReadPng checks the signature, creates the libpng structures and calls Decode. An
 * error inside libpng goes to OnError, which stores the message and jumps back to the setjmp in
 * Decode, so Decode returns it as a string. ReadPng then frees the structures on success and
 * failure alike, and empties the samples on failure.
 */
#include <png.h>

#include <csetjmp>
#include <cstring>
#include <new>
#include <string>

#include "sequence.h"

namespace {

struct Source {
    const Bytes* bytes;
    size_t at;
    std::string problem;
};

void ReadBytes(png_structp png, png_bytep into, png_size_t length) {
    Source* source = static_cast<Source*>(png_get_io_ptr(png));
    // The offset never passes the size, so the subtraction cannot wrap. png_error does not return,
    // so the copy below runs only with enough bytes left.
    if (source->bytes->size() - source->at < length) png_error(png, "truncated file");
    std::memcpy(into, source->bytes->data() + source->at, length);
    source->at += length;
}

void OnError(png_structp png, png_const_charp message) {
    static_cast<Source*>(png_get_error_ptr(png))->problem = message;
    png_longjmp(png, 1);
}

void OnWarning(png_structp, png_const_charp) {}

// Everything that may longjmp lives here, away from objects with destructors.
std::string Decode(png_structp png, png_infop info, Source& source, Sequence& out) {
    // Returns 0 when first called and non-zero when OnError jumps here, so this must come before
    // the first libpng read.
    if (setjmp(png_jmpbuf(png))) return "corrupt PNG: " + source.problem;
    png_read_info(png, info);
    const png_uint_32 width = png_get_image_width(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    const int depth = png_get_bit_depth(png, info);
    const int colour = png_get_color_type(png, info);
    if (colour != PNG_COLOR_TYPE_GRAY || depth != 16)
        return "not a 16-bit grayscale PNG (" + std::to_string(depth) + "-bit" +
               (colour == PNG_COLOR_TYPE_GRAY ? " gray" : " colour or alpha") + ")";
    {
        // Scoped: no live std::string may be jumped over by a later error.
        std::string problem = CheckFrameSize(width, height);
        if (!problem.empty()) return problem;
    }
    out.width = static_cast<int32_t>(width);
    out.height = static_cast<int32_t>(height);
    // PNG stores samples big-endian; ask for the host's order.
    const uint16_t one = 1;
    unsigned char low;
    std::memcpy(&low, &one, 1);
    if (low == 1) png_set_swap(png);
    const int passes = png_set_interlace_handling(png);
    // The byte swap and interlace handling must be requested before this call, which puts them
    // into effect.
    png_read_update_info(png, info);
    // A damaged header may claim a huge image: without interlacing the rows
    // are taken as they come, so memory grows only with data actually there.
    if (passes > 1) out.samples.assign(static_cast<size_t>(width) * height, 0);
    for (int pass = 0; pass < passes; ++pass) {
        for (png_uint_32 y = 0; y < height; ++y) {
            // Growing may move the buffer, so the row address is worked out afresh for each row.
            if (passes == 1) out.samples.resize(static_cast<size_t>(y + 1) * width);
            png_read_row(png, reinterpret_cast<png_bytep>(out.samples.data() + static_cast<size_t>(y) * width), nullptr);
        }
    }
    // Reads on to the end of the image, so damage after the last row is also reported.
    png_read_end(png, nullptr);
    return "";
}

}  // namespace

std::string ReadPng(const Bytes& bytes, Sequence& out) {
    // The offset still starts at 0 afterwards, because libpng reads these eight bytes again
    // itself.
    if (bytes.size() < 8 || png_sig_cmp(bytes.data(), 0, 8) != 0) return "not a PNG file";
    Source source{&bytes, 0, ""};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &source, OnError, OnWarning);
    if (!png) return "out of memory";
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return "out of memory";
    }
    png_set_read_fn(png, &source, ReadBytes);
    std::string problem;
    try {
        problem = Decode(png, info, source, out);
    } catch (const std::bad_alloc&) {
        problem = "not enough memory";
    }
    png_destroy_read_struct(&png, &info, nullptr);
    if (!problem.empty()) out.samples.clear();
    return problem;
}
