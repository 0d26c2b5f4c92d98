// Frames placed against inaccessible pages and mapped read-only, so that a
// read outside the frame and any write fault at once.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace testframes {

enum class Fence {
    After,   // the last sample ends where an inaccessible page begins
    Before,  // the first sample starts where an inaccessible page ends
};

class FencedFrame {
public:
    FencedFrame(const std::vector<uint16_t>& samples, Fence fence);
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
