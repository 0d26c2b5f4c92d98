/*
 * Decodes a single 16-bit grayscale PNG through libpng. Open checks the signature, sets libpng up
 * and reads the header; Next then decodes the rows once and reports the end on later calls. libpng
 * pulls its bytes from the buffered reader through ReadBytes. Its errors leave through OnError,
 * which stores the message and jumps back to the setjmp in ReadHeader or Decode, where Corrupt
 * turns the message into problem.
 */
#include <png.h>

#include <csetjmp>
#include <new>
#include <string>

#include "source.h"

namespace y16tool {

namespace {

void ReadBytes(png_structp png, png_bytep into, png_size_t length) {
    auto* in = static_cast<BufferedReader*>(png_get_io_ptr(png));
    // libpng takes a return as a full read, so a short one has to go through png_error, which does
    // not come back.
    if (in->Read(into, length) != length)
        png_error(png, in->Problem().empty() ? "truncated file" : in->Problem().c_str());
}

void OnError(png_structp png, png_const_charp message) {
    auto* problem = static_cast<std::string*>(png_get_error_ptr(png));
    // No allocation may throw across libpng's frames.
    try {
        *problem = message;
    } catch (...) {
    }
    png_longjmp(png, 1);
}

void OnWarning(png_structp, png_const_charp) {}

// One 16-bit grayscale image, interlaced or not. The header is read when the
// file is opened; the rows when the frame is asked for, straight into the frame.
class PngSource : public Source {
public:
    explicit PngSource(std::unique_ptr<ByteReader> reader)
        : reader(std::move(reader)), in(*this->reader) {}
    // libpng ignores a null png, as left when the signature check fails. This body runs before the
    // members that libpng points at are destroyed.
    ~PngSource() override { png_destroy_read_struct(&png, info ? &info : nullptr, nullptr); }

    bool Open() {
        unsigned char signature[8];
        if (in.Read(signature, 8) != 8 || png_sig_cmp(signature, 0, 8) != 0)
            return Fail("not a PNG file");
        png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &libpngMessage, OnError, OnWarning);
        // png is already held by the member, so the destructor frees it even when info cannot be
        // made.
        if (!png || !(info = png_create_info_struct(png))) return Fail("out of memory");
        png_set_read_fn(png, &in, ReadBytes);
        // The signature has been consumed above, so libpng must start at the first chunk.
        png_set_sig_bytes(png, 8);
        png_set_user_limits(png, kMaxSide, kMaxSide);
        // Only the samples matter here. Ancillary chunks (text, colour
        // profiles) are skipped unread, since libpng would read each whole
        // into memory first, whatever length a damaged file claims.
        static const png_byte kIgnored[] =
            "bKGD\0cHRM\0eXIf\0gAMA\0hIST\0iCCP\0iTXt\0oFFs\0pCAL\0pHYs\0"
            "sBIT\0sCAL\0sPLT\0sRGB\0tEXt\0tIME\0tRNS\0zTXt";
        // Each name takes five bytes with its terminator, the last one supplied by the literal
        // itself: 90 / 5 = 18 chunks.
        png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, kIgnored,
                                    static_cast<int>(sizeof kIgnored / 5));
        // A count of 0 sets the default for chunks libpng does not know.
        png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, 0);
        png_set_chunk_malloc_max(png, 1 << 20);
        return ReadHeader();
    }

    Read Next(Frame& frame) override {
        if (done) return Read::End;
        // Set before decoding, so a failed image is not tried again.
        done = true;
        frame.width = width;
        frame.height = height;
        try {
            if (!Decode(frame)) return Read::Failed;
        } catch (const std::bad_alloc&) {
            problem = "not enough memory";
            return Read::Failed;
        }
        return Read::Frame;
    }

    uint64_t Position() const override { return in.Position(); }

private:
    // Everything that may longjmp keeps away from objects with destructors.
    bool ReadHeader() {
        if (setjmp(png_jmpbuf(png))) return Corrupt();
        png_read_info(png, info);
        const png_uint_32 w = png_get_image_width(png, info), h = png_get_image_height(png, info);
        const int depth = png_get_bit_depth(png, info), colour = png_get_color_type(png, info);
        if (colour != PNG_COLOR_TYPE_GRAY || depth != 16) {
            problem = "not a 16-bit grayscale PNG (" + std::to_string(depth) + "-bit" +
                      (colour == PNG_COLOR_TYPE_GRAY ? " gray" : " colour or alpha") + ")";
            return false;
        }
        problem = CheckFrameSize(w, h);
        if (!problem.empty()) return false;
        const int64_t left = in.Remaining();
        // Each row is one filter byte and two bytes a sample: 640x480 claims 480 * 1281 = 614880
        // bytes. With the ratio of 2048, 300 bytes left (614400) are refused and 301 pass.
        const int64_t claimed = static_cast<int64_t>(h) * (1 + 2 * static_cast<int64_t>(w));
        if (left >= 0 && claimed > left * kMaxCompressionRatio) {
            problem = "corrupt PNG: " + std::to_string(w) + "x" + std::to_string(h) +
                      " cannot come from " + std::to_string(left) + " bytes";
            return false;
        }
        width = static_cast<int32_t>(w);
        height = static_cast<int32_t>(h);
        // PNG stores samples big-endian; ask for the host's order.
        if (HostIsLittleEndian()) png_set_swap(png);
        // Asked for before png_read_update_info, which settles the row layout; gives 7 passes for
        // an interlaced image, else 1.
        passes = png_set_interlace_handling(png);
        png_read_update_info(png, info);
        return true;
    }

    bool Decode(Frame& frame) {
        // A setjmp of its own is needed, since the one in ReadHeader is void once that method has
        // returned.
        if (setjmp(png_jmpbuf(png))) return Corrupt();
        // The rows grow as they are reached, so memory follows the data.
        for (int pass = 0; pass < passes; ++pass) {
            for (int32_t y = 0; y < height; ++y) {
                // Only the first pass grows the buffer; later ones add pixels to rows already
                // there. Growing may move the samples, so the row pointer is taken afresh
                // afterwards.
                frame.Room(static_cast<size_t>(y + 1) * width);
                png_read_row(png,
                             reinterpret_cast<png_bytep>(frame.samples.data() +
                                                         static_cast<size_t>(y) * width),
                             nullptr);
            }
        }
        // Reads on to the closing chunk, so a file cut off after its last row still fails.
        png_read_end(png, nullptr);
        return true;
    }

    bool Corrupt() {
        problem = "corrupt PNG: " + libpngMessage;
        return false;
    }

    std::unique_ptr<ByteReader> reader;
    BufferedReader in;
    // libpng keeps pointers to in and libpngMessage, so the object must stay where it was built.
    png_structp png = nullptr;
    png_infop info = nullptr;
    std::string libpngMessage;
    int passes = 1;
    bool done = false;
};

}  // namespace

std::unique_ptr<Source> OpenPng(std::unique_ptr<ByteReader> reader, std::string& problem) {
    auto source = std::make_unique<PngSource>(std::move(reader));
    if (!source->Open()) {
        problem = source->problem;
        return nullptr;
    }
    return source;
}

}  // namespace y16tool
