// Many threads at once: the same records as one call at a time. Run under
// ThreadSanitizer too, where any shared state the library grew would show up
// as a race.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "GetIndexofY16.h"
#include "support/frames.h"
#include "support/records.h"

using testframes::Frame;
using testframes::Rect;

namespace {

constexpr int kThreads = 48;
constexpr int kRounds = 3;

struct Job {
    const Frame* frame;
    Rect a, b;
};

IndexofY16 Call(const Job& job) {
    const Frame& f = *job.frame;
    return GetIndexofY16(f.data(), job.a.left, job.a.top, job.a.right, job.a.bottom, job.b.left,
                         job.b.top, job.b.right, job.b.bottom, f.width, f.height);
}

std::vector<Job> RandomJobs(const Frame& f, uint64_t seed, int count) {
    testframes::Random random(seed);
    std::vector<Job> jobs;
    for (int i = 0; i < count; ++i)
        jobs.push_back({&f, testframes::RandomRect(random, f.width, f.height),
                        testframes::RandomRect(random, f.width, f.height)});
    return jobs;
}

// Each thread runs its jobs kRounds times, all threads released together so
// that the calls really overlap; the records are compared with serial calls.
void ExpectSerialResults(const std::vector<std::vector<Job>>& jobsOfThread) {
    std::vector<std::vector<IndexofY16>> want(jobsOfThread.size());
    for (size_t t = 0; t < jobsOfThread.size(); ++t)
        for (const Job& job : jobsOfThread[t]) want[t].push_back(Call(job));

    std::vector<std::vector<IndexofY16>> got(jobsOfThread.size());
    std::atomic<int> waiting{static_cast<int>(jobsOfThread.size())};
    std::vector<std::thread> threads;
    for (size_t t = 0; t < jobsOfThread.size(); ++t) {
        threads.emplace_back([&, t] {
            waiting.fetch_sub(1);
            while (waiting.load() > 0) std::this_thread::yield();
            for (int round = 0; round < kRounds; ++round)
                for (const Job& job : jobsOfThread[t]) got[t].push_back(Call(job));
        });
    }
    for (std::thread& thread : threads) thread.join();

    for (size_t t = 0; t < jobsOfThread.size(); ++t) {
        ASSERT_EQ(got[t].size(), kRounds * want[t].size());
        for (size_t i = 0; i < got[t].size(); ++i)
            EXPECT_TRUE(testframes::SameRecord(got[t][i], want[t][i % want[t].size()]))
                << "thread " << t << ", call " << i;
    }
}

TEST(Concurrency, ManyThreadsOnOneSharedFrame) {
    const Frame shared = testframes::Thermal(320, 240, 71);
    std::vector<std::vector<Job>> jobs;
    for (int t = 0; t < kThreads; ++t) jobs.push_back(RandomJobs(shared, 100 + t, 4));
    ExpectSerialResults(jobs);
}

TEST(Concurrency, ManyThreadsOnSeparateFrames) {
    std::vector<Frame> frames;
    for (int t = 0; t < kThreads; ++t) {
        // Sizes and kinds vary, so that no two threads do the same work.
        const int32_t width = 17 + 13 * t, height = 2 + 7 * t;
        frames.push_back(t % 3 == 0 ? testframes::Bimodal(width, height, 200 + t)
                                    : testframes::Thermal(width, height, 200 + t));
    }
    std::vector<std::vector<Job>> jobs;
    for (int t = 0; t < kThreads; ++t) jobs.push_back(RandomJobs(frames[t], 300 + t, 3));
    ExpectSerialResults(jobs);
}

}  // namespace
