// Stack use of a call through each kernel table this processor runs, on the
// frames that take the deepest paths: it must not grow with either extent of
// the frame, and stays within 64 KiB, so that hosts may call from threads
// with small stacks. The peak of each is printed, with the call's share, as
// the figure to quote.
#include <gtest/gtest.h>

#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

#include "GetIndexofY16.h"
#include "stats/evaluate.h"
#include "support/frames.h"
#include "support/kernel_tables.h"
#include "support/records.h"

using testframes::Frame;

namespace {

// Only an optimised build without sanitizers keeps to the bound: the
// sanitizers' runtimes and unoptimised code take more stack for the same call.
#if defined(__SANITIZE_THREAD__)
#  define Y16INDEX_THREAD_SANITIZER 1
#elif defined(__has_feature)
#  if __has_feature(thread_sanitizer)
#    define Y16INDEX_THREAD_SANITIZER 1
#  endif
#endif
#if defined(__OPTIMIZE__) && !defined(__SANITIZE_ADDRESS__) && !defined(Y16INDEX_THREAD_SANITIZER)
constexpr bool kBounded = true;
#else
constexpr bool kBounded = false;
#endif
constexpr size_t kBound = 64 * 1024;

// Runs `body` on a new thread whose stack is `bytes` of painted memory above
// an inaccessible page, and returns how many bytes of it the thread touched:
// its start, the thread's own records glibc keeps there, and the body.
size_t PeakStack(const std::function<void()>& body) {
    constexpr size_t kStackBytes = 512 * 1024;
    constexpr unsigned char kPaint = 0xA5;
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    void* mapped = mmap(nullptr, kStackBytes + page, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    EXPECT_NE(mapped, MAP_FAILED);
    if (mapped == MAP_FAILED) return 0;
    mprotect(mapped, page, PROT_NONE);  // an overflow faults instead of passing
    unsigned char* stack = static_cast<unsigned char*>(mapped) + page;
    std::memset(stack, kPaint, kStackBytes);
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstack(&attr, stack, kStackBytes);
    pthread_t thread;
    auto start = [](void* arg) -> void* {
        (*static_cast<const std::function<void()>*>(arg))();
        return nullptr;
    };
    EXPECT_EQ(pthread_create(&thread, &attr, start, const_cast<std::function<void()>*>(&body)), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
    size_t untouched = 0;  // stacks grow down, from the top of the block
    while (untouched < kStackBytes && stack[untouched] == kPaint) ++untouched;
    munmap(mapped, kStackBytes + page);
    return kStackBytes - untouched;
}

class Stack : public ::testing::TestWithParam<const y16index::Kernels*> {};

TEST_P(Stack, CallFitsA64KiBStack) {
#if defined(Y16INDEX_THREAD_SANITIZER)
    GTEST_SKIP() << "ThreadSanitizer faults joining a thread whose stack the program provides";
#endif
    const y16index::Kernels& kernels = *GetParam();
    // The widest and the tallest frames, and camera-sized ones: a thermal
    // frame; one of noise, whose probes lie far apart (the wide form, with its
    // notes); and one whose 0.15 % dead pixels take the cut levels past the
    // first probes, into a second tally pass.
    const Frame frames[] = {testframes::Thermal(32768, 2, 81), testframes::Thermal(2, 32768, 82),
                            testframes::Thermal(640, 512, 83),
                            testframes::FullRangeNoise(640, 512, 84),
                            testframes::WithDefects(testframes::Thermal(640, 512, 21), 21, 15, 0,
                                                    testframes::Defects::AtTheEnds)};
    const char* names[] = {"thermal 32768x2", "thermal 2x32768", "thermal 640x512", "noise 640x512",
                           "dead pixels 640x512"};
    // What a thread takes before any call: its start and glibc's records.
    const size_t idle = PeakStack([] {});
    size_t most = 0;
    for (size_t i = 0; i < std::size(frames); ++i) {
        const Frame& f = frames[i];
        auto call = [&] {
            return y16index::Evaluate(kernels, f.data(), 0, 0, f.width, f.height / 2, 0,
                                      f.height / 2, f.width, f.height, f.width, f.height);
        };
        const IndexofY16 want = call();
        IndexofY16 got{};
        const size_t peak = PeakStack([&] { got = call(); });
        EXPECT_TRUE(testframes::SameRecord(got, want)) << names[i];
        std::printf("stack %s %s: %.1f KiB, of it %.1f KiB the call's\n", kernels.name, names[i],
                    peak / 1024.0, (peak - idle) / 1024.0);
        if (kBounded) {
            EXPECT_LE(peak, kBound) << names[i];
        }
        if (peak > most) most = peak;
    }
    RecordProperty("peak_bytes", std::to_string(most));
}

INSTANTIATE_TEST_SUITE_P(EveryKernel, Stack,
                         ::testing::ValuesIn(testframes::AvailableKernelTables()),
                         [](const auto& info) { return std::string(info.param->name); });

}  // namespace
