/*
 * Turns each page of a grayscale TIFF into a frame, with libtiff fetching its bytes through
 * callbacks onto a ByteReader. Open checks the first page; Next reads it, and on later calls steps
 * to the following page, checks that too and reads it row by row. Errors from libtiff land in one
 * string shared by the process, so it is cleared before an operation and looked at after it. The
 * function at the end hands OpenTiff to whoever loads the module.
 */
#include <tiffio.h>

#include <cstdarg>
#include <cstdio>
#include <new>
#include <string>

#include "module.h"
#include "source.h"

namespace y16tool {

namespace {

// libtiff reports through process-wide handlers; the tool reads its inputs on
// one thread, so the first message since the last clear is kept here.
std::string& LastMessage() {
    static std::string message;
    return message;
}

void OnError(const char*, const char* format, va_list args) {
    char text[512];
    std::vsnprintf(text, sizeof text, format, args);
    // Later messages are dropped, so the one reported is the first, nearest to the cause.
    if (LastMessage().empty()) LastMessage() = text;
}

// Warnings must not reach LastMessage: Next fails a frame whenever a message is there.
void OnWarning(const char*, const char*, va_list) {}

std::string Problem(const char* what) {
    std::string text = what;
    if (!LastMessage().empty()) text += ": " + LastMessage();
    return text;
}

// libtiff reads through these, so a file is read as it is needed, never whole.
tsize_t ReadProc(thandle_t handle, tdata_t into, tsize_t size) {
    return static_cast<tsize_t>(
        static_cast<ByteReader*>(handle)->Read(into, static_cast<size_t>(size)));
}

tsize_t WriteProc(thandle_t, tdata_t, tsize_t) { return 0; }

// A step backwards arrives as a huge unsigned offset, and the addition wraps to the right place:
// -8 from position 100 gives 92.
toff_t SeekProc(thandle_t handle, toff_t offset, int whence) {
    auto* reader = static_cast<ByteReader*>(handle);
    uint64_t to = offset;
    if (whence == SEEK_CUR) to += reader->Position();
    if (whence == SEEK_END) to += static_cast<uint64_t>(reader->Size());
    return reader->Seek(to) ? to : static_cast<toff_t>(-1);
}

// Closes nothing, because the reader belongs to TiffSource.
int CloseProc(thandle_t) { return 0; }

toff_t SizeProc(thandle_t handle) {
    return static_cast<toff_t>(static_cast<ByteReader*>(handle)->Size());
}

// 0 tells libtiff that there is no mapping, so it goes through ReadProc.
int MapProc(thandle_t, tdata_t*, toff_t*) { return 0; }

void UnmapProc(thandle_t, tdata_t, toff_t) {}

// Grayscale TIFF, 16-bit unsigned, stripped, any compression libtiff reads;
// every page is a frame, read when it is asked for. libtiff hands the samples
// over in the host's byte order.
class TiffSource : public Source {
public:
    explicit TiffSource(std::unique_ptr<ByteReader> reader) : reader(std::move(reader)) {}
    // libtiff holds a bare pointer to the reader. This body runs before the members are destroyed,
    // so the reader is still there when TIFFClose is called.
    ~TiffSource() override {
        if (tiff) TIFFClose(tiff);
    }

    bool Open() {
        TIFFSetErrorHandler(OnError);
        TIFFSetWarningHandler(OnWarning);
        LastMessage().clear();
        // Comes before libtiff is opened, since SeekProc and SizeProc need a known size.
        if (reader->Size() < 0) return Fail("a TIFF must be a file, not a pipe");
        tiff = TIFFClientOpen("tiff", "rm", reader.get(), ReadProc, WriteProc, SeekProc, CloseProc,
                              SizeProc, MapProc, UnmapProc);
        if (!tiff) return Fail(Problem("not a readable TIFF file"));
        return CheckDirectory();
    }

    Read Next(Frame& frame) override {
        LastMessage().clear();
        // TIFFClientOpen has already read the first directory and Open has checked it, so only
        // later pages are stepped to.
        if (page > 0) {
            // The result is 0 both after the last page and for a damaged directory; only a message
            // tells them apart.
            if (!TIFFReadDirectory(tiff))
                return LastMessage().empty() ? Read::End : Failed(Problem("corrupt TIFF"));
            if (!CheckDirectory()) return Read::Failed;
        }
        const std::string where = Where();
        frame.width = width;
        frame.height = height;
        try {
            // Grown row by row, so that a damaged header claiming a huge image
            // costs no more memory than the rows that can be read.
            for (int32_t y = 0; y < height; ++y) {
                frame.Room(static_cast<size_t>(y + 1) * width);
                // Rows are asked for in ascending order, which compressed strips need. The
                // buffer's address is taken anew for each row, because Room may have moved it.
                if (TIFFReadScanline(tiff, frame.samples.data() + static_cast<size_t>(y) * width,
                                     static_cast<uint32_t>(y), 0) < 0)
                    return Failed(Problem("corrupt TIFF: unreadable row") + where);
            }
        } catch (const std::bad_alloc&) {
            return Failed("not enough memory" + where);
        }
        // libtiff can report an error and still return success for a row, so a frame with any
        // message is refused.
        if (!LastMessage().empty()) return Failed(Problem("corrupt TIFF") + where);
        ++page;
        return Read::Frame;
    }

    uint64_t Position() const override { return reader->Position(); }

private:
    // Pages count from 0 and the first is not named: a problem on the second reads "(page 1)".
    std::string Where() const { return page == 0 ? "" : " (page " + std::to_string(page) + ")"; }

    // Checks the current directory: a frame of the kind and size this tool takes.
    bool CheckDirectory() {
        const std::string where = Where();
        uint32_t w = 0, h = 0;
        uint16_t bits = 0, samplesPerPixel = 1, photometric = 0, format = SAMPLEFORMAT_UINT;
        if (!TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &w) ||
            !TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &h))
            return Fail(Problem("corrupt TIFF: no image size") + where);
        // The Defaulted calls give the TIFF default for a missing tag: without a bits tag the
        // value is 1, and the page is refused below.
        TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
        TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samplesPerPixel);
        TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLEFORMAT, &format);
        if (!TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric))
            photometric = PHOTOMETRIC_MINISBLACK;
        if (bits != 16 || samplesPerPixel != 1 || photometric != PHOTOMETRIC_MINISBLACK ||
            format != SAMPLEFORMAT_UINT)
            return Fail("not a 16-bit grayscale TIFF (" + std::to_string(samplesPerPixel) + " x " +
                        std::to_string(bits) + "-bit samples, photometric " +
                        std::to_string(photometric) + ")" + where);
        if (TIFFIsTiled(tiff)) return Fail("tiled TIFF is not supported" + where);
        // Must come before the casts to int32_t below, which a 32-bit side from a damaged header
        // might not fit.
        const std::string size = CheckFrameSize(w, h);
        if (!size.empty()) return Fail(size + where);
        if (page > 0 && (static_cast<int32_t>(w) != width || static_cast<int32_t>(h) != height))
            return Fail("pages of different sizes in one TIFF file" + where);
        // TIFFReadScanline writes a whole scanline, and Next makes room for exactly `width`
        // samples a row, so any other row size is refused.
        if (TIFFScanlineSize64(tiff) != uint64_t{w} * 2)
            return Fail(Problem("corrupt TIFF: odd row size") + where);
        // A file of 1000 bytes can account for at most 2048000 bytes of samples, so a 1280x1024
        // page, 2621440 bytes, is refused.
        if (static_cast<int64_t>(w) * h * 2 > reader->Size() * kMaxCompressionRatio)
            return Fail("corrupt TIFF: " + std::to_string(w) + "x" + std::to_string(h) +
                        " cannot come from a file of " + std::to_string(reader->Size()) + " bytes" +
                        where);
        width = static_cast<int32_t>(w);
        height = static_cast<int32_t>(h);
        return true;
    }

    std::unique_ptr<ByteReader> reader;
    TIFF* tiff = nullptr;
    // Frames given so far, which is also the index of the page being read; it goes up only after a
    // good frame.
    int page = 0;
};

}  // namespace

std::unique_ptr<Source> OpenTiff(std::unique_ptr<ByteReader> reader, std::string& problem) {
    auto source = std::make_unique<TiffSource>(std::move(reader));
    if (!source->Open()) {
        // Copied out because the source, and its own `problem` with it, is destroyed on return.
        problem = source->problem;
        return nullptr;
    }
    return source;
}

}  // namespace y16tool

// The name and the type must match what OpenTiffFromModule asks for: it looks the symbol up by its
// text and casts it, so the compiler cannot notice a difference.
Y16INDEX_MODULE_ENTRY y16tool::OpenTiffFunction y16index_tiff() { return y16tool::OpenTiff; }
