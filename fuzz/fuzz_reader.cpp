// libFuzzer target for one of the tool's file readers, chosen when it is
// built (FUZZ_READER: raw, pgm, png or tiff). The input is the file; every
// frame in it is read. Nothing may crash or read outside the input, every
// frame read must be whole, and libFuzzer's -malloc_limit_mb makes any
// allocation the input cannot justify a failure.
//
// For raw, the first four bytes give the frame size (width - 1 and height - 2,
// little-endian 16-bit, each modulo 32768) and the rest are the samples.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "source.h"
#include "require.h"

using namespace y16tool;

namespace {

std::unique_ptr<Source> Open(const uint8_t* data, size_t size, std::string& problem) {
#if FUZZ_READER_RAW
    if (size < 4) return nullptr;
    const int32_t width = 1 + (data[0] | data[1] << 8) % 32768,
                  height = 2 + (data[2] | data[3] << 8) % 32767;
    if (static_cast<int64_t>(width) * height > kMaxSamples) return nullptr;
    return OpenRaw(MemoryReader(data + 4, size - 4), width, height, problem);
#elif FUZZ_READER_PGM
    return OpenPgm(MemoryReader(data, size), problem);
#elif FUZZ_READER_PNG
    return OpenPng(MemoryReader(data, size), problem);
#elif FUZZ_READER_TIFF
    return OpenTiff(MemoryReader(data, size), problem);
#else
#  error "FUZZ_READER_RAW, _PGM, _PNG or _TIFF must be defined"
#endif
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string problem;
    const std::unique_ptr<Source> source = Open(data, size, problem);
    if (!source) return 0;
    Require(CheckFrameSize(source->width, source->height).empty(),
            "an open source has a frame size in the limits");
    Frame frame;
    uint32_t sum = 0;
    for (int i = 0; i < 64; ++i) {
        // Every other frame is read in place, in runs, as the tool's jobs do
        // where no output looks at the samples; the others are copied.
        const bool inPlace = i % 2 == 1;
        frame.runBytes = inPlace ? 1 << 16 : 0;
        const Read got = source->Next(frame);
        if (got == Read::Failed) Require(!source->problem.empty(), "a failure says why");
        if (got != Read::Frame) break;
        const std::string fillProblem = frame.Fill(inPlace);
        // Only a PGM frame is checked as it is read: its samples against the maxval.
        if (!fillProblem.empty()) {
            Require(fillProblem.find("above the maxval") != std::string::npos,
                    "a deferred frame from memory reads whole");
            break;
        }
        Require(frame.width == source->width && frame.height == source->height,
                "frames keep the source's size");
        Require(frame.mapped || frame.samples.size() >= frame.Samples(),
                "a frame's buffer holds its samples");
        // Every sample of the run is read, so that a buffer short of its
        // frames faults under AddressSanitizer.
        const uint16_t* samples = frame.Data();
        for (size_t k = 0; k < frame.Samples() * frame.run; ++k) sum += samples[k];
        frame.Release();
    }
    volatile uint32_t keep = sum;
    (void)keep;
    return 0;
}
