/*
 * Runs the jobs on a pool of threads that share one counter for the next job and one for those
 * done. The calling thread waits for the last job and meanwhile draws the progress bar.
 */
#include "evaluate.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

namespace {

void DrawBar(size_t done, size_t total) {
    const int width = 40;
    // 20 of 80 frames fill 10 of the 40 places; a total of 0 is divided as 1.
    const int filled = static_cast<int>(done * width / (total ? total : 1));
    std::fprintf(stderr, "\r[%.*s%*s] %zu/%zu frames", filled, "########################################",
                 width - filled, "", done, total);
    std::fflush(stderr);
}

}  // namespace

std::vector<IndexofY16> EvaluateAll(const std::vector<Job>& jobs, unsigned threads, bool progress,
                                    std::chrono::steady_clock::time_point start) {
    std::vector<IndexofY16> results(jobs.size());
    std::atomic<size_t> next{0}, done{0};
    std::mutex mutex;
    std::condition_variable finished;
    auto work = [&] {
        // fetch_add hands each index to one thread, so each result slot has a single writer and
        // needs no lock.
        for (size_t i; (i = next.fetch_add(1)) < jobs.size();) {
            const Job& j = jobs[i];
            results[i] = GetIndexofY16(j.frame, j.a.left, j.a.top, j.a.right, j.a.bottom, j.b.left, j.b.top,
                                       j.b.right, j.b.bottom, j.width, j.height);
            if (done.fetch_add(1) + 1 == jobs.size()) {
                // Taking the lock keeps the notification from falling between the waiter's check
                // and its sleep.
                std::lock_guard<std::mutex> lock(mutex);
                finished.notify_all();
            }
        }
    };
    // With jobs to do, `threads` must be at least 1, as the wait below ends only when all are
    // done.
    if (threads > jobs.size()) threads = static_cast<unsigned>(jobs.size());
    // The calling thread only watches, so that the bar moves with one job too.
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < threads; ++t) pool.emplace_back(work);
    {
        bool drawn = false;
        std::unique_lock<std::mutex> lock(mutex);
        while (!finished.wait_for(lock, std::chrono::milliseconds(100), [&] { return done == jobs.size(); })) {
            if (progress && std::chrono::steady_clock::now() - start > std::chrono::seconds(1)) {
                DrawBar(done, jobs.size());
                drawn = true;
            }
        }
        if (drawn) {
            DrawBar(done, jobs.size());
            std::fprintf(stderr, "\n");
        }
    }
    // The workers use this function's locals, so they must end before it returns.
    for (std::thread& t : pool) t.join();
    return results;
}
