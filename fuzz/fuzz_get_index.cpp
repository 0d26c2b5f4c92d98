// libFuzzer target: bytes become a frame size, two rectangles and samples.
// Inside the limits every figure must match the test reference bit for bit;
// outside them the call must give the results the header promises. The frame
// lies against inaccessible pages and is read-only, so a stray read or any
// write faults.
//
// Input layout (missing bytes read as zero):
//   byte 0      kind: 0 no frame (raw int32 size), 1 null pointer, else a frame
//   bytes 1-2   width and height of a frame (small), or 8 bytes of raw size
//   8 bytes     the rectangles' coordinates, each a signed byte
//   1 byte      optional extreme: which coordinate, and what to put there
//   1 byte      which fence
//   the rest    samples, little-endian, repeated until the frame is full
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

#include "GetIndexofY16.h"
#include "reference/reference.h"
#include "support/fenced.h"

namespace {

class Bytes {
public:
    Bytes(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
    int32_t Int32() {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(Byte()) << (8 * i);
        int32_t s;
        std::memcpy(&s, &v, sizeof s);
        return s;
    }
    const uint8_t* Rest(size_t* size) {
        *size = size_ - at_;
        return data_ + at_;
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

struct Box {
    int32_t left, top, right, bottom;
};

// Exactly one extent negative, in exact arithmetic.
bool NegativeCount(const Box& r) {
    const int64_t cols = static_cast<int64_t>(r.right) - r.left;
    const int64_t rows = static_cast<int64_t>(r.bottom) - r.top;
    return cols * rows < 0;
}

bool Inside(const Box& r, int32_t width, int32_t height) {
    return r.left >= 0 && r.left < r.right && r.right <= width && r.top >= 0 &&
           r.top < r.bottom && r.bottom <= height;
}

uint64_t Bits(double v) {
    uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return bits;
}

// Bit for bit; any NaN matches any NaN (its sign differs between processors).
void Same(double got, double want) {
    if (std::isnan(got) && std::isnan(want)) return;
    if (Bits(got) != Bits(want)) std::abort();
}

void Check(bool holds) {
    if (!holds) std::abort();
}

IndexofY16 Call(const uint16_t* y16, const Box& a, const Box& b, int32_t width, int32_t height) {
    return GetIndexofY16(y16, a.left, a.top, a.right, a.bottom, b.left, b.top, b.right, b.bottom,
                         width, height);
}

// Calls with the arguments and checks the record against what the header
// promises for them; `frame` is null or has width * height samples.
void CheckCall(const uint16_t* frame, Box a, Box b, int32_t width, int32_t height) {
    if (NegativeCount(a) || NegativeCount(b)) {
        try {
            Call(frame, a, b, width, height);
        } catch (const std::bad_array_new_length&) {
            return;
        }
        std::abort();  // returned, or threw something else (which ends the program)
    }
    const IndexofY16 got = Call(frame, a, b, width, height);
    if (frame == nullptr || width < 1 || height < 2) {
        Check(got.halfDiff == 0);
        Check(std::isnan(got.mean) && std::isnan(got.stdDev) && std::isnan(got.nonUniformity) &&
              std::isnan(got.contrastToNoise));
        return;
    }
    const bool bothInside = Inside(a, width, height) && Inside(b, width, height);
    // Rectangles the reference may not see are replaced by the whole frame for
    // the four figures that do not use them.
    const Box whole{0, 0, width, height};
    if (!bothInside) a = b = whole;
    const IndexofY16 want = reference::Evaluate(frame, a.left, a.top, a.right, a.bottom, b.left,
                                                b.top, b.right, b.bottom, width, height);
    Check(got.halfDiff == want.halfDiff);
    Same(got.mean, want.mean);
    Same(got.stdDev, want.stdDev);
    Same(got.nonUniformity, want.nonUniformity);
    if (bothInside)
        Same(got.contrastToNoise, want.contrastToNoise);
    else
        Check(std::isnan(got.contrastToNoise));
}

int32_t Extreme(uint8_t which, int32_t width, int32_t height) {
    switch (which % 6) {
        case 0: return std::numeric_limits<int32_t>::min();
        case 1: return std::numeric_limits<int32_t>::max();
        case 2: return width;
        case 3: return height;
        case 4: return width < std::numeric_limits<int32_t>::max() ? width + 1 : width;
        default: return -1;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Bytes in(data, size);
    const uint8_t kind = in.Byte();
    int32_t width, height;
    if (kind == 0) {
        // A size the call must not read a frame for; a size it would read is
        // folded into one it must not.
        width = in.Int32();
        height = in.Int32();
        if (width >= 1 && height >= 2) height %= 2;
    } else {
        width = 1 + in.Byte() % 96;
        height = 2 + in.Byte() % 48;
    }
    int32_t c[8];
    for (int32_t& v : c) v = static_cast<int8_t>(in.Byte());
    const uint8_t extreme = in.Byte();
    if (extreme & 0x80) c[extreme % 8] = Extreme(extreme >> 3, width, height);
    const Box a{c[0], c[1], c[2], c[3]};
    const Box b{c[4], c[5], c[6], c[7]};
    const auto fence = in.Byte() % 2 ? testframes::Fence::After : testframes::Fence::Before;

    if (kind == 1) {
        CheckCall(nullptr, a, b, width, height);
        return 0;
    }
    // Where the call must not read the frame (no frame, or a negative sample
    // count, which throws first) there is none: the pointer is to an
    // inaccessible page.
    const bool mustNotRead = kind == 0 || NegativeCount(a) || NegativeCount(b);
    const size_t count = mustNotRead ? 0 : static_cast<size_t>(width) * height;
    size_t restSize;
    const uint8_t* rest = in.Rest(&restSize);
    const testframes::FencedFrame frame(count, fence, [&](uint16_t* samples) {
        const size_t pairs = restSize / 2;
        for (size_t i = 0; i < count && pairs > 0; ++i) {
            const uint8_t* p = rest + 2 * (i % pairs);
            samples[i] = static_cast<uint16_t>(p[0] | p[1] << 8);
        }
    });
    CheckCall(frame.data(), a, b, width, height);
    return 0;
}
