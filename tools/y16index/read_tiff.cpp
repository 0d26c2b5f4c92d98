#include <tiffio.h>

#include <cstdarg>
#include <cstdio>
#include <string>

#include "sequence.h"

namespace {

// libtiff reports through process-wide handlers; the tool reads its inputs
// on one thread, so the last message is kept here for the error line.
std::string& LastMessage() {
    static std::string message;
    return message;
}

void OnError(const char*, const char* format, va_list args) {
    char text[512];
    std::vsnprintf(text, sizeof text, format, args);
    if (LastMessage().empty()) LastMessage() = text;
}

void OnWarning(const char*, const char*, va_list) {}

std::string Problem(const char* what) {
    std::string text = what;
    if (!LastMessage().empty()) text += ": " + LastMessage();
    return text;
}

std::string ReadDirectory(TIFF* tiff, int page, Sequence& out) {
    const std::string where = page == 0 ? "" : " (page " + std::to_string(page) + ")";
    uint32_t width = 0, height = 0;
    uint16_t bits = 0, samplesPerPixel = 1, photometric = 0, format = SAMPLEFORMAT_UINT;
    if (!TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width) || !TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height))
        return Problem("corrupt TIFF: no image size") + where;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samplesPerPixel);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLEFORMAT, &format);
    if (!TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric)) photometric = PHOTOMETRIC_MINISBLACK;
    if (bits != 16 || samplesPerPixel != 1 || photometric != PHOTOMETRIC_MINISBLACK || format != SAMPLEFORMAT_UINT)
        return "not a 16-bit grayscale TIFF (" + std::to_string(samplesPerPixel) + " x " + std::to_string(bits) +
               "-bit samples, photometric " + std::to_string(photometric) + ")" + where;
    if (TIFFIsTiled(tiff)) return "tiled TIFF is not supported" + where;
    std::string problem = CheckFrameSize(width, height);
    if (!problem.empty()) return problem + where;
    if (page > 0 && (static_cast<int32_t>(width) != out.width || static_cast<int32_t>(height) != out.height))
        return "pages of different sizes in one TIFF file" + where;
    if (TIFFScanlineSize64(tiff) != static_cast<tmsize_t>(width) * 2) return Problem("corrupt TIFF: odd row size") + where;
    out.width = static_cast<int32_t>(width);
    out.height = static_cast<int32_t>(height);
    const size_t first = out.samples.size();
    // Grown row by row, so that a damaged header claiming a huge image costs
    // no more memory than the rows that can be read.
    for (uint32_t y = 0; y < height; ++y) {
        out.samples.resize(first + static_cast<size_t>(y + 1) * width);
        if (TIFFReadScanline(tiff, out.samples.data() + first + static_cast<size_t>(y) * width, y, 0) < 0)
            return Problem("corrupt TIFF: unreadable row") + where;
    }
    return "";
}

}  // namespace

// Grayscale TIFF, 16-bit unsigned, stripped; every page is a frame. libtiff
// hands the samples over in the host's byte order.
std::string ReadTiff(const std::string& path, Sequence& out) {
    TIFFSetErrorHandler(OnError);
    TIFFSetWarningHandler(OnWarning);
    LastMessage().clear();
    TIFF* tiff = TIFFOpen(path.c_str(), "r");
    if (!tiff) return Problem("not a readable TIFF file");
    std::string problem;
    int page = 0;
    do {
        problem = ReadDirectory(tiff, page++, out);
    } while (problem.empty() && TIFFReadDirectory(tiff));
    if (problem.empty() && !LastMessage().empty()) problem = Problem("corrupt TIFF");
    TIFFClose(tiff);
    if (!problem.empty()) out.samples.clear();
    return problem;
}
