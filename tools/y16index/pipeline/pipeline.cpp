#include "pipeline.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <thread>

#include "diagnostics.h"
#include "limits.h"

namespace y16tool {

namespace {

const char* const kNoMemory = "not enough memory";

// A frame on its way, or the end of an input with the problem that ended it
// early, if any, which must reach stderr in its place among the frames.
struct Item {
    Frame* frame = nullptr;  // null for the end of an input
    Row row{};
    std::string problem;
    bool done = false;
};

class Pipeline {
public:
    Pipeline(const std::vector<Input>& inputs, const PipelineSettings& settings,
             const std::vector<Output*>& outputs)
        : inputs(inputs), settings(settings), outputs(outputs) {
        for (unsigned i = 0; i < PoolFrames(settings.jobs); ++i) {
            pool.push_back(std::make_unique<Frame>());
            idle.push_back(pool.back().get());
        }
        for (const Input& input : inputs) {
            if (input.bytes < 0) totalBytes = -1;
            if (totalBytes >= 0) totalBytes += input.bytes;
        }
    }

    bool Go() {
        std::thread reader([this] { ReadAll(); });
        std::vector<std::thread> workers;
        for (unsigned t = 0; t < settings.jobs; ++t) workers.emplace_back([this] { Work(); });
        WriteAll();
        reader.join();
        for (std::thread& t : workers) t.join();
        return !failed;
    }

private:
    // The reader thread: every input in turn, a frame into each idle buffer.
    void ReadAll() {
        for (size_t i = 0; i < inputs.size() && !(failed && settings.failFast); ++i) {
            std::string problem;
            std::unique_ptr<Source> source;
            try {
                source = inputs[i].open(problem);
                if (source) problem = ReadFrames(i, *source);
            } catch (const std::bad_alloc&) {
                problem = kNoMemory;
            }
            EndInput(i, problem);
            std::lock_guard<std::mutex> lock(mutex);
            if (source) bytesBefore += source->Position();
            bytesNow = bytesBefore;
        }
        std::lock_guard<std::mutex> lock(mutex);
        readingDone = true;
        workReady.notify_all();
        frontReady.notify_one();
    }

    // Returns the problem that ended the input early, or "".
    std::string ReadFrames(size_t input, Source& source) {
        Row row;
        row.inputIndex = input;
        row.input = inputs[input].name;
        row.a = settings.hasA ? settings.a : DefaultA(source.width, source.height);
        row.b = settings.hasB ? settings.b : DefaultB(source.width, source.height);
        std::string problem = CheckRect("A", row.a, source.width, source.height);
        if (problem.empty()) problem = CheckRect("B", row.b, source.width, source.height);
        if (!problem.empty()) return problem;
        for (uint64_t n = 0;; ++n) {
            Frame* frame;
            {
                std::unique_lock<std::mutex> lock(mutex);
                bufferFree.wait(lock, [&] { return !idle.empty(); });
                frame = idle.back();
                idle.pop_back();
            }
            Read got;
            std::string fillProblem;
            try {
                got = source.Next(*frame);
                // With one job, this thread reads a deferred frame itself, so
                // that reading and evaluating overlap.
                if (got == Read::Frame && settings.jobs == 1) fillProblem = frame->Fill();
            } catch (const std::bad_alloc&) {
                source.problem = kNoMemory;
                got = Read::Failed;
            }
            if (!fillProblem.empty()) {
                source.problem = fillProblem;
                got = Read::Failed;
            }
            std::lock_guard<std::mutex> lock(mutex);
            bytesNow = bytesBefore + source.Position();
            if (got == Read::Frame) {
                row.frame = n;
                // The buffer goes back to the pool if the queue cannot take it.
                try {
                    items.push_back(Item{frame, row, "", false});
                    todo.push_back(&items.back());
                    workReady.notify_one();
                    continue;
                } catch (const std::bad_alloc&) {
                    if (!items.empty() && items.back().frame == frame) items.pop_back();
                    source.problem = kNoMemory;
                    got = Read::Failed;
                }
            }
            frame->deferred.reset();
            idle.push_back(frame);
            return got == Read::End ? "" : source.problem;
        }
    }

    void EndInput(size_t input, const std::string& problem) {
        std::lock_guard<std::mutex> lock(mutex);
        if (!problem.empty()) failed = true;
        try {
            Item item;
            item.row.inputIndex = input;
            item.problem = problem;
            item.done = true;
            items.push_back(std::move(item));
        } catch (const std::bad_alloc&) {
            // Not even the input's end fits: said here, without allocating.
            failed = true;
            std::fputs("y16index: not enough memory to end an input\n", stderr);
            return;
        }
        if (items.size() == 1) frontReady.notify_one();
    }

    // A job: evaluates frames as they come, in any order.
    void Work() {
        while (true) {
            Item* item;
            {
                std::unique_lock<std::mutex> lock(mutex);
                workReady.wait(lock, [&] { return !todo.empty() || readingDone; });
                if (todo.empty()) return;
                item = todo.front();
                todo.pop_front();
            }
            Frame& f = *item->frame;
            std::string problem;
            const Rect& a = item->row.a;
            const Rect& b = item->row.b;
            IndexofY16 figures{};
            Verdict verdict;
            try {
                problem = f.Fill();
                if (problem.empty()) {
                    figures = GetIndexofY16(f.samples.data(), a.left, a.top, a.right, a.bottom,
                                            b.left, b.top, b.right, b.bottom, f.width, f.height);
                    verdict = Judge(settings.limits, figures);
                }
            } catch (const std::bad_alloc&) {
                problem = kNoMemory;
            }
            std::lock_guard<std::mutex> lock(mutex);
            item->row.figures = figures;
            item->row.verdict = std::move(verdict);
            item->problem = problem;
            item->done = true;
            if (item == &items.front()) frontReady.notify_one();
        }
    }

    // The calling thread: hands each item to the outputs in input order, then
    // gives its buffer back.
    void WriteAll() {
        const auto start = std::chrono::steady_clock::now();
        bool drawn = false;
        while (true) {
            std::unique_lock<std::mutex> lock(mutex);
            const auto ready = [&] {
                return (!items.empty() && items.front().done) || (readingDone && items.empty());
            };
            if (!settings.progress) {
                frontReady.wait(lock, ready);
            } else if (!frontReady.wait_for(lock, std::chrono::milliseconds(100), ready)) {
                if (std::chrono::steady_clock::now() - start > std::chrono::seconds(1)) {
                    DrawBar();
                    drawn = true;
                }
                continue;
            }
            if (items.empty()) break;
            Item item = std::move(items.front());
            items.pop_front();
            lock.unlock();
            // A frame its job could not read ends its input: the frames after
            // it, already on their way, are dropped.
            const bool dropped = item.row.inputIndex == brokenInput;
            if (!item.problem.empty() && !dropped) {
                Complain(item.row.inputIndex, item.problem, drawn);
                if (item.frame) {
                    brokenInput = item.row.inputIndex;
                    brokenProblem = item.problem;
                }
            } else if (item.frame && !dropped) {
                const std::string problem = HandOut(item);
                // An output that ran out of memory ends the input for all of
                // them, as a frame that could not be read does.
                if (!problem.empty()) {
                    Complain(item.row.inputIndex, problem, drawn);
                    brokenInput = item.row.inputIndex;
                    brokenProblem = problem;
                }
            }
            if (item.frame) {
                lock.lock();
                idle.push_back(item.frame);
                ++framesDone;
                bufferFree.notify_one();
            } else {
                // The end of an input, with the problem that ended it early, if any.
                const std::string& problem = dropped ? brokenProblem : item.problem;
                for (Output* output : outputs) {
                    try {
                        output->EndInput(item.row.inputIndex, problem);
                    } catch (const std::bad_alloc&) {
                        Complain(item.row.inputIndex, kNoMemory, drawn);
                    }
                }
            }
        }
        if (drawn) {
            DrawBar();
            std::fputc('\n', stderr);
        }
    }

    // Hands a frame to every output; returns "" or the problem.
    std::string HandOut(const Item& item) {
        for (Output* output : outputs) {
            try {
                output->Add(item.row, item.frame->View());
            } catch (const std::bad_alloc&) {
                return kNoMemory;
            }
        }
        return "";
    }

    void Complain(size_t input, const std::string& problem, bool drawn) {
        if (drawn) std::fputc('\n', stderr);  // off the progress bar's line
        Diagnose(ShownInputName(inputs[input].name), problem);
        failed = true;
    }

    // Called with the lock held.
    void DrawBar() {
        const int width = 40;
        if (totalBytes > 0) {
            const int filled = static_cast<int>(static_cast<double>(bytesNow) / totalBytes * width);
            std::fprintf(stderr, "\r[%.*s%*s] %llu/%llu MiB, %llu frames", filled,
                         "########################################", width - filled, "",
                         static_cast<unsigned long long>(bytesNow >> 20),
                         static_cast<unsigned long long>(totalBytes >> 20),
                         static_cast<unsigned long long>(framesDone));
        } else {
            std::fprintf(stderr, "\r%llu frames", static_cast<unsigned long long>(framesDone));
        }
        std::fflush(stderr);
    }

    const std::vector<Input>& inputs;
    const PipelineSettings& settings;
    const std::vector<Output*>& outputs;

    std::mutex mutex;
    // Each waits for one thing, so that a change wakes only who can act on it.
    std::condition_variable bufferFree, workReady, frontReady;
    std::vector<std::unique_ptr<Frame>> pool;
    std::vector<Frame*> idle;
    // In input order; references stay valid as it grows and shrinks at the ends.
    std::deque<Item> items;
    std::deque<Item*> todo;  // frames read and not yet taken by a job
    bool readingDone = false;
    std::atomic<bool> failed{false};
    size_t brokenInput = SIZE_MAX;  // the writer's own, as is
    std::string brokenProblem;
    int64_t totalBytes = 0;
    uint64_t bytesBefore = 0, bytesNow = 0, framesDone = 0;
};

}  // namespace

bool RunPipeline(const std::vector<Input>& inputs, const PipelineSettings& settings,
                 const std::vector<Output*>& outputs) {
    SetMaxFrameBytes(settings.maxFrameBytes);
    return Pipeline(inputs, settings, outputs).Go();
}

}  // namespace y16tool
