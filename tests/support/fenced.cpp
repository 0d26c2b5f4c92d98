/*
 * Places samples in a private mapping with one inaccessible page on each side. The constructor
 * maps everything writable, lets the caller's fill write the samples, and only then takes write
 * access away; the destructor releases the whole mapping. The small helpers hide the Windows and
 * POSIX calls.
 */
#include "fenced.h"

#include <cstring>
#include <stdexcept>

#if defined(_WIN32)
#  include <windows.h>
#else
#  include <sys/mman.h>
#  include <unistd.h>
#endif

namespace testframes {
namespace {

size_t PageSize() {
#if defined(_WIN32)
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return info.dwPageSize;
#else
    return static_cast<size_t>(sysconf(_SC_PAGESIZE));
#endif
}

char* Map(size_t bytes) {
#if defined(_WIN32)
    return static_cast<char*>(
        VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
#else
    void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    return p == MAP_FAILED ? nullptr : static_cast<char*>(p);
#endif
}

void Protect(char* at, size_t bytes, bool readable) {
#if defined(_WIN32)
    DWORD old;
    VirtualProtect(at, bytes, readable ? PAGE_READONLY : PAGE_NOACCESS, &old);
#else
    mprotect(at, bytes, readable ? PROT_READ : PROT_NONE);
#endif
}

}  // namespace

FencedFrame::FencedFrame(const std::vector<uint16_t>& samples, Fence fence)
    : FencedFrame(samples.size(), fence, [&samples](uint16_t* to) {
          if (!samples.empty()) std::memcpy(to, samples.data(), samples.size() * sizeof(uint16_t));
      }) {}

FencedFrame::FencedFrame(size_t count, Fence fence, const std::function<void(uint16_t*)>& fill) {
    const size_t page = PageSize();
    const size_t bytes = count * sizeof(uint16_t);
    // Rounds up to whole pages, since protection works per page. With 4096-byte pages, 10 samples
    // take 20 bytes and one page; Fence::After starts them at offset 4076 of it, Fence::Before at
    // 0.
    const size_t body = (bytes + page - 1) / page * page;
    mapped_ = body + 2 * page;
    base_ = Map(mapped_);
    if (base_ == nullptr) throw std::runtime_error("cannot map a fenced frame");
    char* first = fence == Fence::Before ? base_ + page : base_ + page + body - bytes;
    fill(reinterpret_cast<uint16_t*>(first));
    data_ = reinterpret_cast<const uint16_t*>(first);
    // Must follow fill, which writes through the same pages.
    Protect(base_, page, false);
    Protect(base_ + page, body, true);
    Protect(base_ + page + body, page, false);
}

FencedFrame::~FencedFrame() {
#if defined(_WIN32)
    // MEM_RELEASE requires a size of 0 and the address VirtualAlloc returned.
    VirtualFree(base_, 0, MEM_RELEASE);
#else
    munmap(base_, mapped_);
#endif
}

}  // namespace testframes
