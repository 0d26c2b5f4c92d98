#include <cstring>
#include <string>

#include "partial_frame.h"
#include "source.h"

namespace y16tool {

namespace {

// Tiny frames still go to every job: a run is at most this many frames.
constexpr uint64_t kMaxRunFrames = 64;

// Raw Y16: little-endian samples, rows back to back, any whole number of
// frames. Read straight into the frame buffer, a frame at a time, so a frame
// from a pipe is complete as soon as its last byte has arrived.
class RawSource : public Source {
public:
    RawSource(std::unique_ptr<ByteReader> reader, int32_t w, int32_t h)
        : reader(std::move(reader)) {
        width = w;
        height = h;
    }

    Read Next(Frame& frame) override {
        frame.width = width;
        frame.height = height;
        const size_t count = frame.Samples();
        // A file of known size: each whole frame is left for its job to read,
        // and what is left short of a frame is only counted, never read.
        const int64_t size = reader->Size();
        size_t got;
        if (size >= 0) {
            got = static_cast<size_t>(
                std::min<uint64_t>(static_cast<uint64_t>(size) - reader->Position(), count * 2));
            if (got == count * 2) {
                frame.deferred = reader;
                frame.offset = reader->Position();
                frame.run = 1;
                if (frame.runBytes > 0 && LeavesFramesInPlace()) {
                    const uint64_t whole =
                        (static_cast<uint64_t>(size) - frame.offset) / (count * 2);
                    frame.run = static_cast<uint32_t>(std::max<uint64_t>(
                        1, std::min({whole, frame.runBytes / (count * 2), kMaxRunFrames})));
                }
                reader->Seek(frame.offset + count * 2 * frame.run);
                frames += frame.run;
                return Read::Frame;
            }
        } else {
            got = ReadSamples(*reader, frame, 0, count);
            if (!reader->problem.empty()) return Failed(reader->problem);
            if (got == count * 2) {
                ToHostOrder(frame.samples.data(), count, true);
                ++frames;
                return Read::Frame;
            }
        }
        if (got == 0) return frames == 0 ? Failed("empty file") : Read::End;
        return Failed(PartialFrameProblem(got, frames, width, height));
    }

    uint64_t Position() const override { return reader->Position(); }
    bool LeavesFramesInPlace() const override {
        return reader->Size() >= 0 && reader->Mapped() && HostIsLittleEndian();
    }

private:
    std::shared_ptr<ByteReader> reader;  // shared with the deferred frames still in flight
    uint64_t frames = 0;
};

}  // namespace

std::unique_ptr<Source> OpenRaw(std::unique_ptr<ByteReader> reader, int32_t width, int32_t height,
                                std::string& problem) {
    if (width == 0 || height == 0) {
        problem = "raw input needs --width and --height";
        return nullptr;
    }
    problem = CheckFrameSize(width, height);
    if (!problem.empty()) return nullptr;
    return std::make_unique<RawSource>(std::move(reader), width, height);
}

}  // namespace y16tool
