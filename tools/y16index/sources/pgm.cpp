#include <string>

#include "source.h"

namespace y16tool {

namespace {

bool IsSpace(int c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Skips whitespace and comments between header fields.
void SkipSpace(BufferedReader& in) {
    for (int c; (c = in.Peek()) >= 0;) {
        if (c == '#') {
            while ((c = in.Peek()) >= 0 && c != '\n' && c != '\r') in.Get();
        } else if (IsSpace(c)) {
            in.Get();
        } else {
            return;
        }
    }
}

// A decimal header field; -1 when missing or absurdly long.
int64_t Number(BufferedReader& in) {
    SkipSpace(in);
    int64_t value = -1;
    int digits = 0;
    for (int c; (c = in.Peek()) >= '0' && c <= '9';) {
        // From -1 the first digit starts at 0: "640" gives 6, 64, 640. The character after the
        // digits is only peeked at, so Header can still check the one that ends maxval.
        value = (value < 0 ? 0 : value * 10) + (c - '0');
        // Nine digits pass and a tenth gives -1, leading zeros included, so value stays far inside
        // int64_t.
        if (++digits > 9) return -1;
        in.Get();
    }
    return value;
}

// Binary PGM (P5) with a maxval above 255: big-endian samples. Several images
// of the same size and maxval back to back in one file make a sequence; each is
// read only when asked for.
class PgmSource : public Source {
public:
    explicit PgmSource(std::unique_ptr<ByteReader> reader)
        : reader(std::move(reader)), in(*this->reader) {}

    // Reads the next image's header; false with `problem` set.
    bool Header() {
        const std::string where = Where();
        if (in.Get() != 'P') return Fail("not a PGM file" + where);
        const int kind = in.Get();
        if (kind != '5')
            return Fail("not a binary 16-bit PGM (P" + std::string(1, static_cast<char>(kind)) +
                        ")" + where);
        const int64_t w = Number(in), h = Number(in), max = Number(in);
        if (w < 0 || h < 0 || max < 0) return Fail("corrupt PGM header" + where);
        // PGM stores a sample in one byte up to maxval 255, while Next reads two for each.
        if (max < 256 || max > 65535)
            return Fail("not a 16-bit PGM (maxval " + std::to_string(max) + ")" + where);
        const std::string size = CheckFrameSize(w, h);
        if (!size.empty()) return Fail(size + where);
        if (image > 0 && (w != width || h != height))
            return Fail("images of different sizes in one PGM file" + where);
        if (image > 0 && max != maxval)
            return Fail("images of different maxval in one PGM file (" + std::to_string(max) +
                        ", the first " + std::to_string(maxval) + ")" + where);
        // Exactly one whitespace character ends the header.
        if (!IsSpace(in.Get())) return Fail("corrupt PGM header" + where);
        // Stored only after the checks have passed; for later images these are the values already
        // held.
        width = static_cast<int32_t>(w);
        height = static_cast<int32_t>(h);
        maxval = static_cast<int32_t>(max);
        return true;
    }

    Read Next(Frame& frame) override {
        if (image > 0) {
            SkipSpace(in);
            if (in.Peek() < 0) return in.Problem().empty() ? Read::End : Failed(in.Problem());
            if (!Header()) return Read::Failed;
        }
        const std::string where = Where();
        frame.width = width;
        frame.height = height;
        const size_t count = frame.Samples();
        // Checked before any memory is taken for the samples.
        const int64_t left = in.Remaining();
        if (left >= 0 && static_cast<uint64_t>(left) < count * 2)
            return Truncated(static_cast<uint64_t>(left), count, where);
        // A file: the job that evaluates the frame reads, swaps and checks it.
        if (left >= 0 && in.Skip(count * 2)) {
            frame.deferred = reader;
            frame.offset = in.Position() - count * 2;
            frame.bigEndian = true;
            frame.maxval = static_cast<uint16_t>(maxval);
            ++image;
            return Read::Frame;
        }
        const size_t got = ReadSamples(in, frame, 0, count);
        if (!in.Problem().empty()) return Failed(in.Problem());
        if (got < count * 2) return Truncated(got, count, where);
        ToHostOrder(frame.samples.data(), count, false);
        const std::string above = SampleAboveMaxval(frame.samples.data(), count, width, maxval);
        if (!above.empty()) return Failed(above + where);
        ++image;
        return Read::Frame;
    }

    uint64_t Position() const override { return in.Position(); }

private:
    std::string Where() const { return image == 0 ? "" : " (image " + std::to_string(image) + ")"; }

    Read Truncated(uint64_t got, size_t count, const std::string& where) {
        return Failed("truncated PGM: " + std::to_string(got) + " of " + std::to_string(count * 2) +
                      " sample bytes" + where);
    }

    std::shared_ptr<ByteReader> reader;  // shared with the deferred frames still in flight
    BufferedReader in;
    int image = 0;
    int32_t maxval = 0;
};

}  // namespace

std::unique_ptr<Source> OpenPgm(std::unique_ptr<ByteReader> reader, std::string& problem) {
    auto source = std::make_unique<PgmSource>(std::move(reader));
    if (!source->Header()) {
        problem = source->problem.empty() ? "not a PGM file" : source->problem;
        return nullptr;
    }
    return source;
}

}  // namespace y16tool
