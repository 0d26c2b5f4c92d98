// Frames placed against inaccessible pages and mapped read-only, so that a
// read outside the frame and any write fault at once. An empty frame points at
// an inaccessible page, so that any read at all faults.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace testframes {

enum class Fence {
    After,   // the last sample ends where an inaccessible page begins
    Before,  // the first sample starts where an inaccessible page ends
};

class FencedFrame {
public:
    FencedFrame(const std::vector<uint16_t>& samples, Fence fence);
    // `count` samples, zero until `fill` writes them; pages it leaves alone
    // cost no memory, so frames of gigabytes are cheap.
    FencedFrame(size_t count, Fence fence, const std::function<void(uint16_t*)>& fill);
    FencedFrame(const FencedFrame&) = delete;
    FencedFrame& operator=(const FencedFrame&) = delete;
    ~FencedFrame();
    const uint16_t* data() const { return data_; }

private:
    char* base_ = nullptr;
    size_t mapped_ = 0;
    const uint16_t* data_ = nullptr;
};

}  // namespace testframes
