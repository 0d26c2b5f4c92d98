// One call of GetIndexofY16 timed against two vectorised read passes over the
// same frame (one written with intrinsics, one a plain loop the compiler
// vectorises), the literal reference and (when built with it) OpenCV, on
// thermal-like frames of four sizes, on the frames that could make a fast path
// slow, and on streams of different frames; and calls on several threads at
// once. After the runs a summary gives each time as a multiple of the read
// passes of the same frames in the same run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#if defined(__linux__)
#  include <sched.h>
#endif

#include "GetIndexofY16.h"
#include "read_pass.h"
#include "reference.h"
#include "cases.h"
#include "support/frames.h"
#ifdef Y16INDEX_BENCH_OPENCV
#  include "opencv_figures.h"
#endif

namespace {

using benchcases::Case;
using benchcases::Cases;
using benchcases::Rects;
using benchcases::RectsFor;
using benchcases::Size;
using testframes::Frame;

using Figures = IndexofY16 (*)(const uint16_t*, int32_t, int32_t, int32_t, int32_t, int32_t,
                               int32_t, int32_t, int32_t, int32_t, int32_t);

// The frames of a case, one an iteration, in turn.
using Frames = std::vector<Frame>;
size_t Next(size_t i, const Frames& frames) { return i + 1 == frames.size() ? 0 : i + 1; }

IndexofY16 CallOn(Figures figures, const Frame& f, const Rects& r) {
    return figures(f.data(), r.a[0], r.a[1], r.a[2], r.a[3], r.b[0], r.b[1], r.b[2], r.b[3],
                   f.width, f.height);
}

void RunFigures(benchmark::State& state, const Frames* frames, Figures figures) {
    const Rects r = RectsFor(frames->front());
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(CallOn(figures, (*frames)[i], r));
        i = Next(i, *frames);
    }
}

uint64_t Read(const Frame& f) { return ReadPass(f.data(), static_cast<int64_t>(f.samples.size())); }
uint64_t ReadPlainly(const Frame& f) { return PlainReadPass(f.data(), f.width, f.height); }

void RunPass(benchmark::State& state, const Frames* frames, uint64_t (*pass)(const Frame&)) {
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(pass((*frames)[i]));
        i = Next(i, *frames);
    }
}

// Calls on several threads at once, each thread on a frame of its own over
// and over. Calls share nothing, so the calls a second should grow with the
// threads as the read pass's do, until the cores or the memory run out.
constexpr int32_t kThreadedWidth = 640, kThreadedHeight = 512;
constexpr int kMostThreads = 16;

std::string ThreadedCase() {
    return "thermal " + Size(kThreadedWidth, kThreadedHeight) + ", a frame a thread";
}

const Frame& FrameOfThread(const benchmark::State& state, const Frames& frames) {
    return frames[static_cast<size_t>(state.thread_index()) % frames.size()];
}

void RunFiguresOnThread(benchmark::State& state, const Frames* frames) {
    const Frame& f = FrameOfThread(state, *frames);
    const Rects r = RectsFor(f);
    for (auto _ : state) benchmark::DoNotOptimize(CallOn(&GetIndexofY16, f, r));
}

void RunReadPassOnThread(benchmark::State& state, const Frames* frames) {
    const Frame& f = FrameOfThread(state, *frames);
    for (auto _ : state) benchmark::DoNotOptimize(Read(f));
}

// 1, 2, 4, ... threads, as many as the cores this process may run on (a run
// pinned to one core with taskset measures one thread only).
std::vector<int> ThreadCounts() {
    int cores = static_cast<int>(std::thread::hardware_concurrency());
#if defined(__linux__)
    cpu_set_t allowed;
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) cores = CPU_COUNT(&allowed);
#endif
    std::vector<int> counts{1};  // hardware_concurrency may not know: 0
    for (int n = 2; n <= cores && n <= kMostThreads; n *= 2) counts.push_back(n);
    return counts;
}

// Keeps the least time per iteration, in microseconds, that each benchmark
// took over its repetitions. On a shared machine run with repetitions in
// random order (--benchmark_repetitions, --benchmark_enable_random_interleaving):
// the read pass and the library of a frame are then timed across the same
// stretch of time, and the least of each is the least disturbed.
class Collector : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration || run.iterations == 0) continue;
            const double us = run.real_accumulated_time * 1e6 / static_cast<double>(run.iterations);
            const std::string& threads = run.run_name.threads;
            const std::string name = threads.empty() ? run.run_name.function_name
                                                     : run.run_name.function_name + "/" + threads;
            const auto [it, fresh] = times.emplace(name, us);
            if (!fresh && us < it->second) it->second = us;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;
};

void PrintSummary(const std::vector<Case>& cases, const std::vector<int>& threadCounts,
                  const std::map<std::string, double>& times) {
    const auto find = [&](const char* who, const std::string& name) {
        const auto t = times.find(std::string(who) + "/" + name);
        return t == times.end() ? 0.0 : t->second;
    };
    std::printf("\n%-28s %10s %10s %28s %18s %18s %12s\n", "frame", "read pass", "plain read",
                "library (x read, x plain)", "reference", "opencv", "ref/library");
    for (const Case& c : cases) {
        const double read = find("read pass", c.name), plain = find("plain read pass", c.name);
        const double lib = find("library", c.name), ref = find("reference", c.name);
        if (read == 0 || plain == 0 || lib == 0) continue;
        std::printf("%-28s %10.1f %10.1f %11.1f (%5.2fx, %5.2fx)", c.name.c_str(), read, plain, lib,
                    lib / read, lib / plain);
        for (const char* who : {"reference", "opencv"}) {
            const double t = find(who, c.name);
            if (t == 0) std::printf(" %18s", "-");
            else std::printf(" %9.1f (%5.2fx)", t, t / read);
        }
        if (ref != 0) std::printf(" %11.0fx", ref / lib);
        std::printf("\n");
    }
    std::printf(
        "(times per call in microseconds; in brackets, multiples of the read pass and\n"
        " of the plain read pass)\n");

    // Each time is the wall time over all threads per call: where the calls
    // scale, n threads take 1/n of the time of one.
    const std::string threaded = ThreadedCase() + "/threads:";
    const double readOne = find("read pass", threaded + "1");
    const double libOne = find("library", threaded + "1");
    if (readOne == 0 || libOne == 0) return;
    std::printf("\n%s\n%-8s %12s %15s %18s %15s\n", ThreadedCase().c_str(), "threads",
                "read pass us", "calls a second", "library", "calls a second");
    for (int n : threadCounts) {
        const double read = find("read pass", threaded + std::to_string(n));
        const double lib = find("library", threaded + std::to_string(n));
        if (read == 0 || lib == 0) continue;
        std::printf("%-8d %12.1f %14.2fx %9.1f (%5.2fx) %14.2fx\n", n, read, readOne / read, lib,
                    lib / read, libOne / lib);
    }
    std::printf(
        "(wall time per call over all threads, in microseconds; calls a second as a\n"
        " multiple of one thread's)\n");
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    const std::vector<Case> cases = Cases();
    std::vector<Frames> frames;
    frames.reserve(cases.size());
    for (const Case& c : cases) {
        Frames made;
        for (int n = 0; n < c.frames; ++n) made.push_back(c.make(7 + static_cast<uint64_t>(n)));
        frames.push_back(std::move(made));
        const Frames* f = &frames.back();
        // A yardstick that skipped or lost samples would flatter the library.
        if (Read(f->front()) != ReadPlainly(f->front())) {
            std::fprintf(stderr, "the read passes differ on %s\n", c.name.c_str());
            return 1;
        }
        benchmark::RegisterBenchmark(("read pass/" + c.name).c_str(), RunPass, f, &Read);
        benchmark::RegisterBenchmark(("plain read pass/" + c.name).c_str(), RunPass, f,
                                     &ReadPlainly);
        benchmark::RegisterBenchmark(("library/" + c.name).c_str(), RunFigures, f, &GetIndexofY16);
        benchmark::RegisterBenchmark(("reference/" + c.name).c_str(), RunFigures, f,
                                     &reference::Evaluate);
#ifdef Y16INDEX_BENCH_OPENCV
        benchmark::RegisterBenchmark(("opencv/" + c.name).c_str(), RunFigures, f, &OpenCvFigures);
#endif
    }
    const std::vector<int> threadCounts = ThreadCounts();
    Frames ownFrames;  // one for each thread of the most measured
    for (int n = 0; n < threadCounts.back(); ++n)
        ownFrames.push_back(testframes::Thermal(kThreadedWidth, kThreadedHeight, 7 + n));
    for (int n : threadCounts) {
        benchmark::RegisterBenchmark(("read pass/" + ThreadedCase()).c_str(), RunReadPassOnThread,
                                     &ownFrames)
            ->Threads(n)
            ->UseRealTime();
        benchmark::RegisterBenchmark(("library/" + ThreadedCase()).c_str(), RunFiguresOnThread,
                                     &ownFrames)
            ->Threads(n)
            ->UseRealTime();
    }
    Collector collector;
    benchmark::RunSpecifiedBenchmarks(&collector);
    PrintSummary(cases, threadCounts, collector.times);
    benchmark::Shutdown();
    return 0;
}
