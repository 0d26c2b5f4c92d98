// A call asks for no heap memory, inside the limits or outside them, so it can
// never fail or leak for lack of it. This program replaces the global
// allocation functions to count the requests made on the calling thread.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <vector>

#include "GetIndexofY16.h"
#include "support/frames.h"

namespace {

thread_local long requests = 0;

void* Allocate(std::size_t bytes, std::size_t alignment) {
    ++requests;
    if (bytes == 0) bytes = 1;
    void* p = alignment > alignof(std::max_align_t)
                  ? std::aligned_alloc(alignment, (bytes + alignment - 1) / alignment * alignment)
                  : std::malloc(bytes);
    if (p == nullptr) throw std::bad_alloc();
    return p;
}

}  // namespace

// Every form, so that allocation and release always pair up (sanitizers check).
void* operator new(std::size_t n) { return Allocate(n, 0); }
void* operator new[](std::size_t n) { return Allocate(n, 0); }
void* operator new(std::size_t n, std::align_val_t a) {
    return Allocate(n, static_cast<std::size_t>(a));
}
void* operator new[](std::size_t n, std::align_val_t a) {
    return Allocate(n, static_cast<std::size_t>(a));
}
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    try {
        return Allocate(n, 0);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
    try {
        return Allocate(n, 0);
    } catch (...) {
        return nullptr;
    }
}
void* operator new(std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
    try {
        return Allocate(n, static_cast<std::size_t>(a));
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
    try {
        return Allocate(n, static_cast<std::size_t>(a));
    } catch (...) {
        return nullptr;
    }
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }

namespace {

TEST(NoHeap, NoCallAsksForHeapMemory) {
    // Large enough that a copy of a half, a region or a histogram would be
    // tempting to put on the heap.
    const testframes::Frame f = testframes::Thermal(1000, 700, 91);
    const testframes::Frame wide = testframes::Thermal(70000, 2, 92);
    struct Case {
        const testframes::Frame* frame;
        testframes::Rect a, b;
        int32_t width, height;
    } cases[] = {
        {&f, {0, 0, 1000, 700}, {0, 0, 1000, 700}, 1000, 700},
        {&f, {100, 50, 900, 650}, {0, 0, 1, 1}, 1000, 700},
        {&f, {0, 0, 1000, 700}, {500, 600, 1001, 700}, 1000, 700},  // B reaches outside
        {&f, {3, 3, 3, 3}, {0, 0, 1000, 700}, 1000, 700},           // A empty
        {&f, {0, 0, 1, 1}, {0, 0, 1, 1}, 0, 700},                   // no frame
        {&wide, {0, 0, 70000, 1}, {0, 1, 70000, 2}, 70000, 2},      // wider than the limit
    };
    for (const Case& c : cases) {
        const long before = requests;
        const IndexofY16 r =
            GetIndexofY16(c.frame->data(), c.a.left, c.a.top, c.a.right, c.a.bottom, c.b.left,
                          c.b.top, c.b.right, c.b.bottom, c.width, c.height);
        EXPECT_EQ(requests, before) << c.width << "x" << c.height << ", mean " << r.mean;
    }
    const long beforeThrow = requests;
    EXPECT_THROW(GetIndexofY16(f.data(), 5, 0, 2, 4, 0, 0, 1, 1, 1000, 700),
                 std::bad_array_new_length);
    EXPECT_EQ(requests, beforeThrow);
    // The counter itself works: a vector asks for memory.
    const long before = requests;
    std::vector<int> probe(3);
    EXPECT_GT(requests, before);
}

}  // namespace
