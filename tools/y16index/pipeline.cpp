#include "pipeline.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <thread>

namespace {

// A frame on its way, or a problem with an input, which must reach stderr in
// its place among the frames.
struct Item {
    Frame* frame = nullptr;  // null for a problem
    Row row{};
    std::string problem;
    bool done = false;
};

class Run {
public:
    Run(const std::vector<InputSpec>& inputs, const PipelineSettings& settings, const std::vector<Output*>& outputs)
        : inputs(inputs), settings(settings), outputs(outputs) {
        for (unsigned i = 0; i < PoolFrames(settings.jobs); ++i) {
            pool.push_back(std::make_unique<Frame>());
            idle.push_back(pool.back().get());
        }
        for (const InputSpec& input : inputs) {
            // One unknown size spoils the total for good: sizes 100, -1, 50 give 100, -1, -1, and
            // the bar then shows only a frame count.
            if (input.bytes < 0) totalBytes = -1;
            if (totalBytes >= 0) totalBytes += input.bytes;
        }
    }

    bool Go() {
        std::thread reader([this] { ReadAll(); });
        std::vector<std::thread> workers;
        for (unsigned t = 0; t < settings.jobs; ++t) workers.emplace_back([this] { Work(); });
        // WriteAll must run before the joins: it returns the buffers that the reader waits for, so
        // joining first would hang once the pool is used up.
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
            } catch (const std::bad_alloc&) {
                problem = "not enough memory to open it";
            }
            if (source) problem = ReadFrames(i, *source);
            // Complain locks the mutex itself, so it has to come before the lock below; one thread
            // cannot lock a std::mutex twice.
            if (!problem.empty()) Complain(i, problem);
            std::lock_guard<std::mutex> lock(mutex);
            if (source) bytesBefore += source->Position();
            bytesNow = bytesBefore;
        }
        std::lock_guard<std::mutex> lock(mutex);
        readingDone = true;
        changed.notify_all();
    }

    // Returns the problem that ended the input early, or "".
    std::string ReadFrames(size_t input, Source& source) {
        Row row{};
        row.input = input;
        row.file = inputs[input].name;
        row.a = settings.hasA ? settings.a : DefaultA(source.width, source.height);
        row.b = settings.hasB ? settings.b : DefaultB(source.width, source.height);
        // Checked once per input, before a buffer is taken, so Work gets only rectangles that
        // CheckRect accepted for the source's size.
        std::string problem = CheckRect("A", row.a, source.width, source.height);
        if (problem.empty()) problem = CheckRect("B", row.b, source.width, source.height);
        if (!problem.empty()) return problem;
        for (uint64_t n = 0;; ++n) {
            Frame* frame;
            {
                std::unique_lock<std::mutex> lock(mutex);
                changed.wait(lock, [&] { return !idle.empty(); });
                frame = idle.back();
                idle.pop_back();
            }
            Read got;
            try {
                got = source.Next(*frame);
            } catch (const std::bad_alloc&) {
                source.problem = "not enough memory";
                got = Read::Failed;
            }
            std::lock_guard<std::mutex> lock(mutex);
            bytesNow = bytesBefore + source.Position();
            if (got != Read::Frame) {
                // Without this, each input would cost the pool one buffer at its end and the
                // reader would finally wait forever. Nobody needs waking, as the reader is the
                // only one to wait for idle.
                idle.push_back(frame);
                return got == Read::End ? "" : source.problem;
            }
            row.frame = n;
            items.push_back(Item{frame, row, "", false});
            todo.push_back(&items.back());
            changed.notify_all();
        }
    }

    void Complain(size_t input, const std::string& problem) {
        std::lock_guard<std::mutex> lock(mutex);
        Item item;
        item.row.input = input;
        item.problem = problem;
        item.done = true;
        items.push_back(item);
        failed = true;
        changed.notify_all();
    }

    // A job: evaluates frames as they come, in any order.
    void Work() {
        while (true) {
            Item* item;
            {
                std::unique_lock<std::mutex> lock(mutex);
                changed.wait(lock, [&] { return !todo.empty() || readingDone; });
                if (todo.empty()) return;
                item = todo.front();
                todo.pop_front();
            }
            // Evaluated without the lock, so jobs run side by side; the buffer is not reused
            // before done is set and the writer returns it.
            const Frame& f = *item->frame;
            const Rect& a = item->row.a;
            const Rect& b = item->row.b;
            const IndexofY16 figures = GetIndexofY16(f.samples.data(), a.left, a.top, a.right, a.bottom, b.left, b.top,
                                                     b.right, b.bottom, f.width, f.height);
            std::lock_guard<std::mutex> lock(mutex);
            item->row.figures = figures;
            item->done = true;
            changed.notify_all();
        }
    }

    // The calling thread: hands each item to the outputs in input order, then
    // gives its buffer back.
    void WriteAll() {
        const auto start = std::chrono::steady_clock::now();
        bool drawn = false;
        while (true) {
            std::unique_lock<std::mutex> lock(mutex);
            // Only the front counts: if frame 2 is done before frame 1, it waits. An empty queue
            // ends the loop only once reading is done, as more may still come.
            const auto ready = [&] { return (!items.empty() && items.front().done) || (readingDone && items.empty()); };
            if (!settings.progress) {
                changed.wait(lock, ready);
            } else if (!changed.wait_for(lock, std::chrono::milliseconds(100), ready)) {
                // The wait timed out with nothing to write; the bar stays away in the first
                // second, so short runs show none.
                if (std::chrono::steady_clock::now() - start > std::chrono::seconds(1)) {
                    DrawBar();
                    drawn = true;
                }
                continue;
            }
            if (items.empty()) break;
            Item item = std::move(items.front());
            items.pop_front();
            // Released while the outputs work, so that slow writing does not stop the reader and
            // the jobs.
            lock.unlock();
            if (item.frame) {
                for (Output* output : outputs) output->Add(item.row, *item.frame);
                lock.lock();
                idle.push_back(item.frame);
                ++framesDone;
                changed.notify_all();
            } else {
                std::fflush(stdout);
                if (drawn) std::fputc('\n', stderr);
                const std::string& name = inputs[item.row.input].name;
                std::fprintf(stderr, "y16index: %s: %s\n", name == "-" ? "<stdin>" : name.c_str(),
                             item.problem.c_str());
            }
        }
        if (drawn) {
            DrawBar();
            std::fputc('\n', stderr);
        }
    }

    // Called with the lock held.
    void DrawBar() {
        const int width = 40;
        if (totalBytes > 0) {
            // With 25 of 100 bytes read, filled is 10: the precision cuts the string of 40 marks
            // to 10, and 30 blanks follow.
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

    const std::vector<InputSpec>& inputs;
    const PipelineSettings& settings;
    const std::vector<Output*>& outputs;

    std::mutex mutex;
    // All threads wait on this one for different reasons, hence notify_all: notify_one might wake
    // a thread that has nothing to do.
    std::condition_variable changed;
    std::vector<std::unique_ptr<Frame>> pool;
    std::vector<Frame*> idle;
    std::deque<Item> items;   // in input order; references stay valid as it grows and shrinks at the ends
    std::deque<Item*> todo;   // frames read and not yet taken by a job
    bool readingDone = false;
    bool failed = false;
    int64_t totalBytes = 0;
    // bytesBefore sums the inputs finished; bytesNow adds the position in the current one, so 100
    // done and 30 read make 130.
    uint64_t bytesBefore = 0, bytesNow = 0, framesDone = 0;
};

}  // namespace

bool RunPipeline(const std::vector<InputSpec>& inputs, const PipelineSettings& settings,
                 const std::vector<Output*>& outputs) {
    return Run(inputs, settings, outputs).Go();
}
