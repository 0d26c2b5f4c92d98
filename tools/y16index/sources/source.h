// A source gives the frames of one input, one at a time: a raw file, stdin or
// a pipe, a PGM sequence, the pages of a TIFF, a PNG; a camera or a GStreamer
// pipeline (sources/live) is one more kind.
#ifndef Y16INDEX_TOOL_SOURCES_SOURCE_H
#define Y16INDEX_TOOL_SOURCES_SOURCE_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "byte_reader.h"
#include "output.h"

namespace y16tool {

// A frame buffer owned by the pipeline: samples in the host's byte order,
// rows back to back, in the first width x height of `samples`. Sources grow
// it as the data arrives, so a header that claims a huge frame costs only the
// bytes that are really there; it never shrinks, so reusing it costs nothing.
//
// A source that can read any frame at any time (a raw file, a PGM file) may
// instead leave the frame `deferred`: the job that evaluates it reads it
// (Fill), so that the reading runs on every job at once. From a mapped file
// whose samples are already as the host wants them, Fill may leave them in
// place (`mapped`) and nothing is copied at all.
struct Frame {
    int32_t width = 0, height = 0;
    std::vector<uint16_t> samples;
    std::shared_ptr<const ByteReader> deferred;
    uint64_t offset = 0;               // of a deferred frame's bytes in `deferred`
    bool bigEndian = false;            // a deferred frame's samples are stored big-endian
    uint16_t maxval = 65535;           // a deferred sample above it is refused (PGM)
    const uint16_t* mapped = nullptr;  // the samples in place, in `deferred`'s mapping
    // Frames back to back from a mapped file, left in place and evaluated by
    // one job: `run` of them, as many as fit in `runBytes` (0: one), which
    // the pipeline sets only when they may stay in place.
    uint32_t run = 1;
    uint64_t runBytes = 0;
    bool holdsNoSamples = false;  // a pool entry only for frames left in place

    size_t Samples() const { return static_cast<size_t>(width) * static_cast<size_t>(height); }
    size_t RunBytes() const { return Samples() * 2 * run; }
    const uint16_t* Data() const { return mapped ? mapped : samples.data(); }
    FrameView View() const { return FrameView{width, height, Data()}; }
    void Room(size_t count) {
        if (samples.size() < count) samples.resize(count);
    }
    // Reads a deferred frame, into `samples` or, where `inPlace` allows and the
    // bytes are mapped and in the host's order, nowhere. Returns "" or the
    // problem. Samples left in place are read only through ReadMapped.
    std::string Fill(bool inPlace = false);
    // Back to the pool: lets go of the input it was read from.
    void Release() {
        deferred.reset();
        mapped = nullptr;
        run = 1;
        bigEndian = false;
        maxval = 65535;
    }
};

enum class Read { Frame, End, Failed };

// What a camera says of itself (GenICam DeviceVendorName, DeviceModelName,
// DeviceSerialNumber, DeviceVersion); empty for files and pipelines.
struct DeviceInfo {
    std::string vendor, model, serial, firmware;
    bool Known() const { return !vendor.empty() || !model.empty() || !serial.empty(); }
};

class Source {
public:
    virtual ~Source() = default;
    // Fills `frame` with the next frame. Failed leaves the reason in `problem`;
    // the frames before it stand.
    virtual Read Next(Frame& frame) = 0;
    // Bytes consumed so far, for the progress bar.
    virtual uint64_t Position() const = 0;
    // True where Next gives frames that a Fill in place leaves where they are
    // (a mapped raw file): they need no buffer.
    virtual bool LeavesFramesInPlace() const { return false; }

    // Every frame of a source has this size, known once it is open.
    int32_t width = 0, height = 0;
    std::string problem;
    DeviceInfo device;
    // A live source's frames that arrived damaged or never arrived, skipped.
    uint64_t damaged = 0, lost = 0;

protected:
    // Each sets `problem`: Fail for the checks that answer true or false,
    // Failed for Next.
    bool Fail(const std::string& why) {
        problem = why;
        return false;
    }
    Read Failed(const std::string& why) {
        problem = why;
        return Read::Failed;
    }
};

// Picks the reader by the name's extension (.pgm, .png, .tif, .tiff); anything
// else, and "-" for stdin, is raw little-endian Y16 of `width` x `height`.
// Returns null with the problem in a few words (the caller adds the name).
std::unique_ptr<Source> OpenSource(const std::string& path, int32_t width, int32_t height,
                                   std::string& problem);

// Whether OpenSource reads the file `path` as raw samples, by its name ("-",
// stdin, is no file): the one format whose frames may be evaluated where
// they lie in a mapping of the file.
bool IsRawFileName(const std::string& path);

// The file formats' sources, over any ByteReader, for OpenSource and the fuzz
// targets. OpenTiff is built into the module y16index-tiff.so (and the TIFF
// fuzz target), whose entry y16index_tiff gives it.
std::unique_ptr<Source> OpenRaw(std::unique_ptr<ByteReader> reader, int32_t width, int32_t height,
                                std::string& problem);
std::unique_ptr<Source> OpenPgm(std::unique_ptr<ByteReader> reader, std::string& problem);
std::unique_ptr<Source> OpenPng(std::unique_ptr<ByteReader> reader, std::string& problem);
std::unique_ptr<Source> OpenTiff(std::unique_ptr<ByteReader> reader, std::string& problem);
using OpenTiffFunction = decltype(&OpenTiff);

// Deflate packs at most about 1,032 bytes into one and LZW about 1,400: a
// header claiming more image data than this many times the bytes the file has
// left is damaged, and is refused before any memory is taken for it.
constexpr int64_t kMaxCompressionRatio = 2048;

// The library's limits on a frame's size.
constexpr int64_t kMaxSide = 32768;
constexpr int64_t kMaxSamples = 2147483647;

// The run's cap on a frame's bytes (--max-frame-bytes), so that a header
// claiming a huge frame is refused before any memory is taken for it. Thermal
// sensors of 1280x1024 are common and the largest reach 2048x1536 (6 MiB of
// samples); 128 MiB holds an 8192x8192 frame, twenty times that, while a pool
// of jobs + 2 such buffers still fits a station's memory.
constexpr uint64_t kDefaultMaxFrameBytes = uint64_t{128} << 20;
constexpr uint64_t kMaxFrameBytesLimit = 2 * static_cast<uint64_t>(kMaxSamples);
// Set once, before any input is opened; every source, live ones too, checks
// its frame size against it through CheckFrameSize.
void SetMaxFrameBytes(uint64_t bytes);
uint64_t MaxFrameBytes();

// "" for a frame size within the library's limits and the cap, else the problem.
std::string CheckFrameSize(int64_t width, int64_t height);

// Reads `count` samples of 2 bytes into frame.samples from `offset` on, growing
// the buffer a block at a time ahead of the data; returns the bytes read.
// `reader` is a ByteReader or a BufferedReader.
template <typename Reader>
size_t ReadSamples(Reader& reader, Frame& frame, size_t offset, size_t count) {
    constexpr size_t kBlock = size_t{1} << 22;  // samples: 8 MiB
    size_t done = 0;
    while (done < count) {
        const size_t n =
            frame.samples.size() >= offset + count ? count - done : std::min(kBlock, count - done);
        frame.Room(offset + done + n);
        const size_t got = reader.Read(frame.samples.data() + offset + done, n * 2);
        if (got < n * 2) return done * 2 + got;
        done += n;
    }
    return count * 2;
}

bool HostIsLittleEndian();

// Turns samples stored little-endian (`little` true) or big-endian into the
// host's order, in place.
void ToHostOrder(uint16_t* samples, size_t count, bool little);

// "" or the first sample above `maxval` and where it is, rows `width` long.
std::string SampleAboveMaxval(const uint16_t* samples, size_t count, int32_t width, int32_t maxval);

// A deferred frame's bytes no longer there when its job reads them.
extern const char* const kFileShrank;

}  // namespace y16tool

#endif
