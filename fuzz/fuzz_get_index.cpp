// libFuzzer target: bytes become a frame size, two rectangles and samples.
// Inside the limits every figure must match the test reference bit for bit,
// through the export and through each kernel table this processor runs and
// the plain forms; outside them the call must give the results the header
// promises. The frame lies against inaccessible pages and is read-only, so a
// stray read or any write faults.
//
// Input layout (missing bytes read as zero):
//   byte 0      kind: 0 no frame (raw int32 size), 1 null pointer, else a
//               frame; with bit 7 set a large one, with bit 6 too the probe
//               levels come from the input
//   size        small frames: a byte each for width (1..96) and height
//               (2..49); large ones: two bytes of width (1..2048), one of
//               height (2..49); no frame: 8 bytes of raw size
//   4 bytes     large frames with given probes: the two probe levels
//   8 bytes     the rectangles' coordinates, each a signed byte
//   1 byte      optional extreme: which coordinate, and what to put there
//   1 byte      which fence
//   the rest    samples, little-endian, repeated until the frame is full
//
// Large frames reach what small ones cannot: rows past 256 samples (no
// longer taken two at a time), cut counts up to 100, and with given probe
// levels any span (the wide form's notes at 2^14 and more) and probes far
// from the cut levels (the passes that correct them).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

#include "GetIndexofY16.h"
#include "reference/reference.h"
#include "stats/evaluate.h"
#include "stats/plain.h"
#include "support/bits.h"
#include "support/fenced.h"
#include "support/kernel_tables.h"
#include "support/rect.h"

namespace {

using testframes::Rect;

class Bytes {
public:
    Bytes(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
    uint16_t Uint16() { return static_cast<uint16_t>(Byte() | Byte() << 8); }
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

void Check(bool holds) {
    if (!holds) std::abort();
}

void Same(double got, double want) { Check(testframes::SameBits(got, want)); }

IndexofY16 Call(const uint16_t* y16, const Rect& a, const Rect& b, int32_t width, int32_t height) {
    return GetIndexofY16(y16, a.left, a.top, a.right, a.bottom, b.left, b.top, b.right, b.bottom,
                         width, height);
}

y16index::Rect Inner(const Rect& r) { return {r.left, r.top, r.right, r.bottom}; }

// The record for a frame within the limits, against the reference's.
void CheckRecord(const IndexofY16& got, const IndexofY16& want, bool bothInside) {
    Check(got.halfDiff == want.halfDiff);
    Same(got.mean, want.mean);
    Same(got.stdDev, want.stdDev);
    Same(got.nonUniformity, want.nonUniformity);
    if (bothInside) Same(got.contrastToNoise, want.contrastToNoise);
    else Check(std::isnan(got.contrastToNoise));
}

// Calls with the arguments and checks the record against what the header
// promises for them; `frame` is null or has width * height samples. Frames
// within the limits go through every kernel table and the plain forms too,
// and with `probe` through each table from those probe levels as well.
void CheckCall(const uint16_t* frame, Rect a, Rect b, int32_t width, int32_t height,
               const y16index::ProbeLevels* probe) {
    if (testframes::NegativeCount(a) || testframes::NegativeCount(b)) {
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
    const bool bothInside =
        testframes::Inside(a, width, height) && testframes::Inside(b, width, height);
    // Rectangles the reference may not see are replaced by the whole frame for
    // the four figures that do not use them.
    Rect ra = a, rb = b;
    if (!bothInside) ra = rb = Rect{0, 0, width, height};
    const IndexofY16 want =
        reference::Evaluate(frame, ra.left, ra.top, ra.right, ra.bottom, rb.left, rb.top, rb.right,
                            rb.bottom, width, height);
    CheckRecord(got, want, bothInside);
    CheckRecord(y16index::plain::Evaluate(frame, Inner(a), Inner(b), width, height), want,
                bothInside);
    for (const y16index::Kernels* kernels : testframes::AvailableKernelTables()) {
        CheckRecord(y16index::Evaluate(*kernels, frame, a.left, a.top, a.right, a.bottom, b.left,
                                       b.top, b.right, b.bottom, width, height),
                    want, bothInside);
        if (probe != nullptr)
            CheckRecord(y16index::EvaluateWithProbeLevels(*kernels, frame, Inner(a), Inner(b),
                                                          width, height, *probe),
                        want, bothInside);
    }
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
    const bool large = kind >= 2 && (kind & 0x80) != 0;
    const bool givenProbes = large && (kind & 0x40) != 0;
    int32_t width, height;
    if (kind == 0) {
        // A size the call must not read a frame for; a size it would read is
        // folded into one it must not.
        width = in.Int32();
        height = in.Int32();
        if (width >= 1 && height >= 2) height %= 2;
    } else if (large) {
        width = 1 + in.Uint16() % 2048;
        height = 2 + in.Byte() % 48;
    } else {
        width = 1 + in.Byte() % 96;
        height = 2 + in.Byte() % 48;
    }
    y16index::ProbeLevels probe{0, 65535};
    if (givenProbes) {
        const uint16_t p = in.Uint16(), q = in.Uint16();
        probe = {std::min(p, q), std::max(p, q)};
    }
    int32_t c[8];
    for (int32_t& v : c) v = static_cast<int8_t>(in.Byte());
    const uint8_t extreme = in.Byte();
    if (extreme & 0x80) c[extreme % 8] = Extreme(extreme >> 3, width, height);
    const Rect a{c[0], c[1], c[2], c[3]};
    const Rect b{c[4], c[5], c[6], c[7]};
    const auto fence = in.Byte() % 2 ? testframes::Fence::After : testframes::Fence::Before;

    const y16index::ProbeLevels* probes = givenProbes ? &probe : nullptr;
    if (kind == 1) {
        CheckCall(nullptr, a, b, width, height, probes);
        return 0;
    }
    // Where the call must not read the frame (no frame, or a negative sample
    // count, which throws first) there is none: the pointer is to an
    // inaccessible page.
    const bool mustNotRead =
        kind == 0 || testframes::NegativeCount(a) || testframes::NegativeCount(b);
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
    CheckCall(frame.data(), a, b, width, height, probes);
    return 0;
}
