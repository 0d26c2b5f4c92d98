/*
 * Chooses and opens the reader for an input, and holds what the readers share: the frame size
 * check, the byte order swap and the late reading of deferred frames. OpenSource goes by the
 * path's name and hands the byte reader on to one format, with raw files checked against their
 * sidecar first. Frame::Fill later finishes what a source's Next left deferred. The cap on a
 * frame's bytes is one value for the whole process, read anew at each size check.
 */
#include "source.h"

#include <atomic>
#include <cstring>

#include "module.h"
#include "sidecar.h"

namespace y16tool {

namespace {

// Changes ASCII letters only, whatever the locale; other bytes of a name stay as they are.
std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return s;
}

bool EndsWith(const std::string& s, const char* tail) {
    const size_t n = std::strlen(tail);
    // The length test comes first, since for a name shorter than the tail the subtraction would
    // wrap.
    return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

enum class Format { Raw, Pgm, Png, Tiff };

// The format OpenSource reads `path` in, by its name ("-", stdin, is raw).
Format FormatByName(const std::string& path) {
    const std::string lower = Lower(path);
    if (path == "-") return Format::Raw;
    if (EndsWith(lower, ".pgm")) return Format::Pgm;
    if (EndsWith(lower, ".png")) return Format::Png;
    if (EndsWith(lower, ".tif") || EndsWith(lower, ".tiff")) return Format::Tiff;
    return Format::Raw;
}

// The TIFF reader, from its module, loaded the first time a TIFF is read.
std::unique_ptr<Source> OpenTiffFromModule(std::unique_ptr<ByteReader> reader,
                                           std::string& problem) {
    // Declared before `open`, whose initializer writes to it. That initializer runs once, so a
    // failed load is remembered and later TIFFs get the same message without another try.
    static std::string loadProblem;
    static const OpenTiffFunction open = [] {
        void* entry = ModuleSymbol("tiff", "y16index_tiff", loadProblem);
        return entry ? reinterpret_cast<OpenTiffFunction (*)()>(entry)() : nullptr;
    }();
    if (!open) {
        problem = loadProblem;
        return nullptr;
    }
    return open(std::move(reader), problem);
}

std::atomic<uint64_t> maxFrameBytes{kDefaultMaxFrameBytes};

}  // namespace

void SetMaxFrameBytes(uint64_t bytes) { maxFrameBytes = bytes; }

uint64_t MaxFrameBytes() { return maxFrameBytes; }

bool HostIsLittleEndian() {
    const uint16_t one = 1;
    unsigned char first;
    std::memcpy(&first, &one, 1);
    return first == 1;
}

std::string CheckFrameSize(int64_t width, int64_t height) {
    // The sides are tested before their product, which therefore cannot overflow 64 bits.
    if (width < 1 || height < 2 || width > kMaxSide || height > kMaxSide ||
        width * height > kMaxSamples)
        return "frame size " + std::to_string(width) + "x" + std::to_string(height) +
               " outside 1..32768 x 2..32768";
    const uint64_t bytes = static_cast<uint64_t>(width * height) * 2;
    // A frame exactly at the cap passes: 8192x8192 is 134217728 bytes, just the default.
    if (bytes > MaxFrameBytes())
        return "a " + std::to_string(width) + "x" + std::to_string(height) + " frame is " +
               std::to_string(bytes) + " bytes, over the cap of " +
               std::to_string(MaxFrameBytes()) + " (--max-frame-bytes)";
    return "";
}

void ToHostOrder(uint16_t* samples, size_t count, bool little) {
    // Nothing to do when the stored order is the host's; otherwise each sample's bytes change
    // places, 0x1234 to 0x3412.
    if (little == HostIsLittleEndian()) return;
    for (size_t i = 0; i < count; ++i)
        samples[i] = static_cast<uint16_t>(samples[i] << 8 | samples[i] >> 8);
}

std::string Frame::Fill(bool inPlace) {
    // Samples that Next has already read, or that are already in place, need nothing, so a second
    // call does no harm.
    if (!deferred || mapped) return "";
    // A run is meant to stay in place; where it cannot, all of it is copied.
    const size_t count = Samples() * run;
    const unsigned char* bytes = deferred->Mapped();
    // In place: the library reads 16-bit samples, so they must be aligned too.
    if (bytes && inPlace && !bigEndian && maxval == 65535 && HostIsLittleEndian() &&
        (reinterpret_cast<uintptr_t>(bytes) + offset) % alignof(uint16_t) == 0) {
        // `deferred` is kept here, unlike after a copy, because `mapped` points into its mapping
        // until Release.
        mapped = reinterpret_cast<const uint16_t*>(bytes + offset);
        return "";
    }
    // Copies are read, not taken from the mapping: what the process holds
    // stays the pool's buffers, whatever the file's size.
    Room(count);
    const bool whole = deferred->ReadAt(samples.data(), count * 2, offset) == count * 2;
    deferred.reset();
    if (!whole) return kFileShrank;
    ToHostOrder(samples.data(), count, !bigEndian);
    // Comes after the swap, since the comparison needs samples in the host's order.
    return maxval < 65535 ? SampleAboveMaxval(samples.data(), count, width, maxval) : "";
}

const char* const kFileShrank = "read error: the file shrank while it was read";

// The place comes from the index: with rows of 640, sample 1290 is at x 10, y 2.
std::string SampleAboveMaxval(const uint16_t* samples, size_t count, int32_t width,
                              int32_t maxval) {
    for (size_t i = 0; i < count; ++i) {
        if (samples[i] > maxval)
            return "sample " + std::to_string(samples[i]) + " at x " + std::to_string(i % width) +
                   ", y " + std::to_string(i / width) + " is above the maxval " +
                   std::to_string(maxval);
    }
    return "";
}

bool IsRawFileName(const std::string& path) {
    return path != "-" && FormatByName(path) == Format::Raw;
}

std::unique_ptr<Source> OpenSource(const std::string& path, int32_t width, int32_t height,
                                   std::string& problem) {
    std::unique_ptr<ByteReader> reader = OpenFileReader(path, problem);
    if (!reader) return nullptr;
    switch (FormatByName(path)) {
        case Format::Pgm: return OpenPgm(std::move(reader), problem);
        case Format::Png: return OpenPng(std::move(reader), problem);
        case Format::Tiff: return OpenTiffFromModule(std::move(reader), problem);
        case Format::Raw: break;
    }
    // Must run before the reader is moved away, as it needs the size. It may fill in the local
    // width and height, which OpenRaw then takes; stdin has no path to look beside.
    if (path != "-" && !ApplySidecar(path, reader->Size(), width, height, problem)) return nullptr;
    return OpenRaw(std::move(reader), width, height, problem);
}

}  // namespace y16tool
