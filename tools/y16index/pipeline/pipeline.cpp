#include "pipeline.h"

#include <dirent.h>
#include <sys/resource.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "diagnostics.h"
#include "evaluator_process.h"
#include "limits.h"
#include "live.h"
#include "mapped.h"
#include "text.h"

namespace y16tool {

namespace {

const char* const kNoMemory = "not enough memory";
// Frames left in place go to a job about 4 MiB at a time, so that the
// threads meet less often, with up to this many runs a job on their way;
// 16 MiB where jobs hand them to processes of their own, each run a
// request, a mapping and an unmapping.
const uint64_t kRunBytes = uint64_t{4} << 20;
const uint64_t kRunBytesByProcess = uint64_t{16} << 20;
const unsigned kRunsPerJob = 8;
// Near the end of inputs of known size, with several jobs, runs shrink to
// half of what is left a job, to half their size at least: a job then holds
// less of the last work while others have none (200 files of 62.5 MiB on
// 15 jobs: 78.6 ms instead of 82.2, the median of 30 runs; 70: the same).
const uint64_t kRunsLeftPerJob = 2;
// Pages of frames left in place are let go of this many bytes at a time: each
// letting go stops every thread of the process for a moment.
const uint64_t kDropBytes = uint64_t{16} << 20;
// Past this many bytes of evaluated pages not yet let go of (the writer is
// behind), a job lets go of its run's pages at once.
const uint64_t kMaxHeldBytes = uint64_t{64} << 20;

// How often the writer looks for a stop while it waits.
constexpr std::chrono::milliseconds kStopPoll{100};

// The descriptors this process has open, or -1 where it cannot tell.
long OpenDescriptors() {
    DIR* folder = opendir("/proc/self/fd");
    if (!folder) return -1;
    long count = -1;  // the folder's own
    while (readdir(folder)) ++count;
    closedir(folder);
    return count - 2;  // "." and ".."
}

// How many inputs may be open at once. Each holds a descriptor until its
// last frame is written (its runs carry it to the evaluating processes):
// half of those the limit leaves, the rest for sidecars, the outputs' files
// and the system, so that reading ahead never takes the last of them.
size_t InputsWithinDescriptors() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return SIZE_MAX;
    const long open = OpenDescriptors();
    if (open < 0) return std::max<size_t>(1, limit.rlim_cur / 4);
    return static_cast<size_t>(std::max(1L, (static_cast<long>(limit.rlim_cur) - open) / 2));
}

// A frame of a run, evaluated and judged; its row is the run's, made by the
// writer (a row copies the input's name: once a run, not once a frame).
struct Evaluated {
    IndexofY16 figures{};
    Verdict verdict;
};

// A frame on its way; the start of an input; or the end of an input with the
// problem that ended it early, if any, which must reach stderr in its place
// among the frames.
struct Item {
    Frame* frame = nullptr;  // null for the start or end of an input
    Row row{};               // of the frame, or of the first of its run, before it is evaluated
    std::string problem;
    bool done = false;
    bool stopped = false;               // the input was ended by a signal
    std::unique_ptr<InputStart> start;  // set for the start of an input
    std::vector<Evaluated> evaluated;   // the run's frames, before any problem
    bool pagesLetGo = false;            // by its job, the writer being far behind
    bool opened = false;                // the end of an input counted as open
};

// Pages of a mapped file that nothing reads any more, and the mapping, held
// until they are let go of.
struct PageRange {
    std::shared_ptr<const ByteReader> mapping;
    const unsigned char *from = nullptr, *to = nullptr;
    uint64_t Bytes() const { return static_cast<uint64_t>(to - from); }
};

// Gathers the pages of runs evaluated in place into pieces of kDropBytes, in
// the order the writer retires the runs (file order: no job reads them any
// more). The jobs let go of the pieces, between runs.
class PageDrops {
public:
    // Adds a retired run; returns a piece to let go of, when one is whole.
    PageRange Add(const Frame& run) {
        const auto* at = reinterpret_cast<const unsigned char*>(run.mapped);
        PageRange whole;
        if (open.mapping != run.deferred || at != open.to) whole = Take();
        if (!open.mapping) open = PageRange{run.deferred, at, at};
        open.to = at + run.RunBytes();
        if (open.Bytes() >= kDropBytes) whole = Take();
        return whole;
    }
    PageRange Take() { return std::exchange(open, PageRange{}); }

private:
    PageRange open;
};

class Pipeline {
public:
    Pipeline(const std::vector<Input>& inputs, const PipelineSettings& settings,
             const std::vector<Output*>& outputs)
        : inputs(inputs), settings(settings), outputs(outputs) {
        // Samples stay in a mapped file unless an output looks at them.
        for (const Output* output : outputs) inPlace = inPlace && !output->ReadsSamples();
        for (unsigned i = 0; i < PoolFrames(settings.jobs); ++i) {
            pool.push_back(std::make_unique<Frame>());
            idle.push_back(pool.back().get());
        }
        // Runs of frames left in place need no buffer: more of them can be
        // on their way, so that no job waits for the writer to free one.
        if (inPlace) {
            runBytes = settings.jobs > 1 ? kRunBytesByProcess : kRunBytes;
            for (unsigned i = 0; i < kRunsPerJob * settings.jobs; ++i) {
                pool.push_back(std::make_unique<Frame>());
                pool.back()->holdsNoSamples = true;
                idleInPlace.push_back(pool.back().get());
            }
            refillInPlace = std::max<size_t>(1, idleInPlace.size() / 4);
        }
        for (const Input& input : inputs) {
            if (input.bytes < 0) totalBytes = -1;
            if (totalBytes >= 0) totalBytes += input.bytes;
        }
    }

    RunOutcome Go() {
        StartEvaluators();
        inputsAllowed = InputsWithinDescriptors();
        // Where the system gives fewer threads than asked (memory, limits),
        // the jobs it gives do the work; with none, or no reader, the run
        // ends with that problem instead of the program.
        std::vector<std::thread> workers;
        std::thread reader;
        std::string problem;
        try {
            for (unsigned job = 0; job < settings.jobs; ++job)
                workers.emplace_back([this, job] { Work(job); });
        } catch (const std::system_error& error) {
            if (workers.empty()) problem = error.what();
        }
        try {
            if (problem.empty()) reader = std::thread([this] { ReadAll(); });
        } catch (const std::system_error& error) {
            problem = error.what();
        }
        if (problem.empty()) {
            WriteAll();
        } else {
            Diagnose("cannot start the run's threads: " + problem);
            std::lock_guard<std::mutex> lock(mutex);
            failed = true;
            readingDone = true;
            workReady.notify_all();
        }
        for (std::thread& t : workers) t.join();
        // A reader left waiting on a silent pipe ends with the process.
        if (readerLeft) reader.detach();
        else if (reader.joinable()) reader.join();
        std::lock_guard<std::mutex> lock(mutex);
        outcome.status = failed    ? RunStatus::Error
                         : stopped ? RunStatus::Stopped
                                   : RunStatus::Complete;
        return outcome;
    }

    // Each job's process for frames left in place in a raw file, started
    // here, before this process has more threads, each fork the cheaper for
    // it (a job that finds its process ended starts another itself).
    void StartEvaluators() {
        bool files = false;
        for (const Input& input : inputs)
            files =
                files || (input.kind == "file" && input.bytes >= 0 && IsRawFileName(input.name));
        std::vector<EvaluatorProcess*> all;
        for (unsigned job = 0; job < settings.jobs; ++job) {
            evaluators.push_back(std::make_unique<EvaluatorProcess>());
            all.push_back(evaluators.back().get());
        }
        if (inPlace && settings.jobs > 1 && files) {
            EvaluatorProcess::StartAll(all);
            evaluatorsStarted = true;
        }
    }

    // Whether the reader thread was left behind, still using this pipeline.
    bool ReaderLeft() const { return readerLeft; }

private:
    // The reader thread: every input in turn, a frame into each idle buffer.
    void ReadAll() {
        for (size_t i = 0; i < inputs.size() && !(failed && settings.failFast); ++i) {
            std::string problem;
            bool stop = StopRequested(), opened = false;
            uint64_t frames = 0;
            std::unique_ptr<Source> source;
            try {
                if (!stop) {
                    WaitForDescriptor();
                    opened = true;
                    stop = StopRequested();  // while it waited
                }
                if (!stop) {
                    Blocked(i, 0, true);
                    source = inputs[i].open(problem);
                    if (Blocked(i, 0, false)) return;
                    stop = !source && StopRequested();
                }
                if (source) {
                    BeginInput(i, *source);
                    problem = ReadFrames(i, *source, frames, stop);
                    if (readerLeft) return;
                }
            } catch (const std::bad_alloc&) {
                problem = kNoMemory;
            }
            if (stop) problem = StopProblem(i, frames);
            EndInput(i, problem, stop, opened);
            std::lock_guard<std::mutex> lock(mutex);
            if (source) {
                bytesBefore += source->Position();
                outcome.damaged += source->damaged;
                outcome.lost += source->lost;
            }
            bytesNow = bytesBefore;
            if (stop) break;
        }
        std::lock_guard<std::mutex> lock(mutex);
        readingDone = true;
        workReady.notify_all();
        frontReady.notify_one();
    }

    // Returns the problem that ended the input early, or "" (also when a
    // signal ended it: then `stop` is set, or when the writer has left this
    // thread behind: then readerLeft). `frames`: those it gave.
    std::string ReadFrames(size_t input, Source& source, uint64_t& frames, bool& stop) {
        Row row;
        row.inputIndex = input;
        row.input = inputs[input].name;
        row.a = settings.hasA ? settings.a : DefaultA(source.width, source.height);
        row.b = settings.hasB ? settings.b : DefaultB(source.width, source.height);
        std::string problem = CheckRect("A", row.a, source.width, source.height);
        if (problem.empty()) problem = CheckRect("B", row.b, source.width, source.height);
        if (!problem.empty()) return problem;
        const bool live = inputs[input].framesAsked >= 0;
        for (uint64_t n = 0;;) {
            frames = n;
            if (StopRequested()) {
                stop = true;
                return "";
            }
            Frame* frame;
            {
                std::unique_lock<std::mutex> lock(mutex);
                std::vector<Frame*>& from =
                    runBytes > 0 && source.LeavesFramesInPlace() ? idleInPlace : idle;
                // Runs come back one at a time: out of them, this thread
                // waits for a batch, so that it wakes once a batch, not a run.
                const size_t wanted = &from == &idleInPlace ? refillInPlace : 1;
                if (from.empty()) bufferFree.wait(lock, [&] { return from.size() >= wanted; });
                frame = from.back();
                from.pop_back();
            }
            Read got;
            std::string fillProblem;
            try {
                frame->runBytes = RunBytesNow();
                Blocked(input, n, true);
                got = source.Next(*frame);
                if (Blocked(input, n, false)) return "";
                // With one job, this thread reads a deferred frame itself, so
                // that reading and evaluating overlap.
                if (got == Read::Frame && settings.jobs == 1) {
                    fillProblem = frame->Fill(inPlace);
                    if (frame->mapped) Prefault(frame->mapped, frame->RunBytes());
                }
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
                n += frame->run;
                // The buffer goes back to the pool if the queue cannot take it.
                try {
                    items.push_back(Item{frame, row, "", false, false, nullptr, {}});
                    todo.push_back(&items.back());
                    workReady.notify_one();
                    continue;
                } catch (const std::bad_alloc&) {
                    if (!items.empty() && items.back().frame == frame) items.pop_back();
                    source.problem = kNoMemory;
                    got = Read::Failed;
                }
            }
            frame->Release();
            (frame->holdsNoSamples ? idleInPlace : idle).push_back(frame);
            if (got != Read::End) return source.problem;
            // A live source ends early when a signal stops it.
            stop = live && StopRequested();
            const int64_t asked = inputs[input].framesAsked;
            if (!stop && asked > 0 && n < static_cast<uint64_t>(asked))
                return "ended after " + std::to_string(n) + " of the " +
                       CountOf(static_cast<uint64_t>(asked), "frame") + " asked for";
            return "";
        }
    }

    // The bytes of frames left in place a job takes at once, now. Called by
    // the reader, the only thread that writes bytesNow: no lock needed.
    uint64_t RunBytesNow() const {
        if (runBytes == 0 || totalBytes < 0 || settings.jobs == 1) return runBytes;
        const uint64_t total = static_cast<uint64_t>(totalBytes);
        const uint64_t left = total - std::min(bytesNow, total);
        return std::max(runBytes / 2, std::min(runBytes, left / (kRunsLeftPerJob * settings.jobs)));
    }

    // Marks the reader as waiting on its source (or no longer); true, once it
    // is back, when the writer has left it behind and it must touch nothing more.
    // Lock-free, as it is called around every frame.
    bool Blocked(size_t input, uint64_t frames, bool blocked) {
        readerInput = input;
        readerFrames = frames;
        readerBlocked = blocked;
        return readerLeft;
    }

    // How a signal ends `input` after `frames` of its frames: normally for a
    // live input asked to run until stopped, else as a problem of its own.
    // Sets `stopped` for the second. Called with the lock not held.
    std::string StopProblem(size_t input, uint64_t frames) {
        if (inputs[input].framesAsked == 0) return "";
        std::lock_guard<std::mutex> lock(mutex);
        stopped = true;
        return "stopped by a signal after " + CountOf(frames, "frame");
    }

    void BeginInput(size_t input, const Source& source) {
        Item item;
        item.row.inputIndex = input;
        item.done = true;
        item.start = std::make_unique<InputStart>();
        InputStart& start = *item.start;
        start.name = inputs[input].name;
        start.kind = inputs[input].kind;
        start.width = source.width;
        start.height = source.height;
        start.vendor = source.device.vendor;
        start.model = source.device.model;
        start.serial = source.device.serial;
        start.firmware = source.device.firmware;
        std::lock_guard<std::mutex> lock(mutex);
        items.push_back(std::move(item));
        if (items.size() == 1) frontReady.notify_one();
    }

    // Waits until an input may be opened without taking descriptors others
    // need (InputsWithinDescriptors), and counts it as open.
    void WaitForDescriptor() {
        std::unique_lock<std::mutex> lock(mutex);
        inputClosed.wait(lock, [&] { return inputsOpen < inputsAllowed; });
        ++inputsOpen;
    }

    // `opened`: the input was counted by WaitForDescriptor, until the writer
    // has written its end.
    void EndInput(size_t input, const std::string& problem, bool stop, bool opened) {
        std::lock_guard<std::mutex> lock(mutex);
        if (!problem.empty() && !stop) failed = true;
        try {
            Item item;
            item.row.inputIndex = input;
            item.problem = problem;
            item.stopped = stop;
            item.done = true;
            item.opened = opened;
            items.push_back(std::move(item));
        } catch (const std::bad_alloc&) {
            // Not even the input's end fits: said here, without allocating.
            failed = true;
            if (opened) --inputsOpen;
            std::fputs("y16index: not enough memory to end an input\n", stderr);
            return;
        }
        if (items.size() == 1) frontReady.notify_one();
    }

    // A job: evaluates frames as they come, in any order. Frames left in
    // place are evaluated by a process of the job's own where there are
    // other jobs (evaluator_process.h), two runs on their way to it at a
    // time, so that it never waits for this thread to hand it the next.
    void Work(unsigned job) {
        EvaluatorProcess& process = *evaluators[job];
        // A job the start left without a process (descriptors or processes
        // ran short) evaluates in its own thread rather than take what the
        // inputs need; one whose process ends starts another.
        bool processRefused = evaluatorsStarted && !process.Running();
        // To the process, oldest first. Not a deque: a thread that allocates
        // at its start gets an arena of its own, 64 MiB of address space.
        std::array<Item*, 2> sent{};
        size_t sentCount = 0;
        std::vector<IndexofY16> figures;
        while (true) {
            PageRange drop;
            Item* item = nullptr;
            {
                std::unique_lock<std::mutex> lock(mutex);
                if (sentCount == 0)
                    workReady.wait(lock, [&] { return !todo.empty() || readingDone; });
                if (sentCount == 0 && todo.empty()) break;
                if (!todo.empty() && sentCount < sent.size()) {
                    item = todo.front();
                    todo.pop_front();
                }
                if (!dropsDue.empty()) {
                    drop = std::move(dropsDue.back());
                    dropsDue.pop_back();
                }
            }
            Drop(drop);
            if (!item) {  // nothing more to send now: the oldest answer
                Item* oldest = sent[0];
                sent[0] = sent[1];
                --sentCount;
                std::string problem = process.Collect(figures);
                std::vector<Evaluated> frames;
                if (!Judged(figures, frames)) problem = kNoMemory;
                Finish(*oldest, std::move(frames), problem);
                continue;
            }
            Frame& f = *item->frame;
            std::string problem;
            try {
                problem = f.Fill(inPlace);
            } catch (const std::bad_alloc&) {
                problem = kNoMemory;
            }
            const int file = f.mapped && problem.empty() ? f.deferred->MappedFile() : -1;
            if (file >= 0 && settings.jobs > 1 && !processRefused && !process.Running())
                processRefused = !process.Start();
            if (file >= 0 && process.Running()) {
                const Rect &a = item->row.a, &b = item->row.b;
                process.Submit(file, f.offset, f.run, f.width, f.height, a, b);
                item->pagesLetGo = true;  // none were touched here
                sent[sentCount++] = item;
                continue;
            }
            std::vector<Evaluated> frames;
            if (problem.empty()) problem = EvaluateHere(*item, frames);
            Finish(*item, std::move(frames), problem);
        }
        process.End();
    }

    // Evaluates an item's frames in this thread; returns "" or the problem.
    std::string EvaluateHere(Item& item, std::vector<Evaluated>& frames) {
        Frame& f = *item.frame;
        const Rect& a = item.row.a;
        const Rect& b = item.row.b;
        std::string problem;
        try {
            frames.reserve(f.run);
            for (uint32_t i = 0; i < f.run; ++i) {
                const uint16_t* samples = f.Data() + i * f.Samples();
                IndexofY16 figures{};
                const auto evaluate = [&] {
                    figures = GetIndexofY16(samples, a.left, a.top, a.right, a.bottom, b.left,
                                            b.top, b.right, b.bottom, f.width, f.height);
                };
                if (!f.mapped) {
                    evaluate();
                } else if (!ReadMapped(evaluate)) {
                    problem = kFileShrank;
                    break;
                }
                frames.push_back(JudgedFrame(figures));
            }
        } catch (const std::bad_alloc&) {
            problem = kNoMemory;
        }
        if (f.mapped && pagesHeld.fetch_add(f.RunBytes()) + f.RunBytes() > kMaxHeldBytes) {
            const auto* at = reinterpret_cast<const unsigned char*>(f.mapped);
            PageRange own{f.deferred, at, at + f.RunBytes()};
            Drop(own);
            item.pagesLetGo = true;
        }
        return problem;
    }

    // A frame's figures and their verdict.
    Evaluated JudgedFrame(const IndexofY16& figures) const {
        return Evaluated{figures, Judge(settings.limits, figures)};
    }

    // The frames whose figures a job's process gave, judged; false when there
    // is no memory for them.
    bool Judged(const std::vector<IndexofY16>& figures, std::vector<Evaluated>& frames) {
        try {
            frames.reserve(figures.size());
            for (const IndexofY16& f : figures) frames.push_back(JudgedFrame(f));
            return true;
        } catch (const std::bad_alloc&) {
            frames.clear();
            return false;
        }
    }

    // Hands an evaluated item to the writer.
    void Finish(Item& item, std::vector<Evaluated> frames, const std::string& problem) {
        std::lock_guard<std::mutex> lock(mutex);
        item.evaluated = std::move(frames);
        item.problem = problem;
        item.done = true;
        if (&item == &items.front()) frontReady.notify_one();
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
            if (!frontReady.wait_for(lock, kStopPoll, ready)) {
                if (settings.progress &&
                    std::chrono::steady_clock::now() - start > std::chrono::seconds(1)) {
                    DrawBar();
                    drawn = true;
                }
                if (LeaveReaderBehind()) {
                    const size_t input = readerInput;
                    const uint64_t frames = readerFrames;
                    lock.unlock();
                    EndInputForAll(input, StopProblem(input, frames), drawn, true);
                    break;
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
            if (item.start) {
                for (Output* output : outputs) {
                    try {
                        output->BeginInput(item.row.inputIndex, *item.start);
                    } catch (const std::bad_alloc&) {
                        Complain(item.row.inputIndex, kNoMemory, drawn);
                    }
                }
                continue;
            }
            if (item.frame && !dropped) {
                // The frames of the run evaluated before any problem, then the
                // problem. An output that ran out of memory ends the input for
                // all of them, as a frame that could not be read does.
                const Frame& f = *item.frame;
                std::string problem;
                // The run's row, the first frame's, made each frame's in turn.
                Row& row = item.row;
                const uint64_t first = row.frame;
                for (size_t i = 0; i < item.evaluated.size(); ++i) {
                    row.frame = first + i;
                    row.figures = item.evaluated[i].figures;
                    row.verdict = std::move(item.evaluated[i].verdict);
                    problem =
                        HandOut(row, FrameView{f.width, f.height, f.Data() + i * f.Samples()});
                    if (!problem.empty()) break;
                    ++outcome.evaluated;
                    if (!row.verdict.Passed()) ++outcome.failed;
                }
                if (problem.empty()) problem = item.problem;
                if (!problem.empty()) {
                    Complain(item.row.inputIndex, problem, drawn);
                    brokenInput = item.row.inputIndex;
                    brokenProblem = problem;
                }
            } else if (!item.problem.empty() && !dropped) {
                Complain(item.row.inputIndex, item.problem, drawn, item.stopped);
            }
            if (item.frame) {
                PageRange whole =
                    item.frame->mapped && !item.pagesLetGo ? drops.Add(*item.frame) : PageRange{};
                lock.lock();
                framesDone += item.frame->run;
                item.frame->Release();
                (item.frame->holdsNoSamples ? idleInPlace : idle).push_back(item.frame);
                if (!item.frame->holdsNoSamples || idleInPlace.size() >= refillInPlace)
                    bufferFree.notify_one();
                HandOverDrop(whole, lock);
            } else {
                PageRange whole = drops.Take();
                lock.lock();
                if (item.opened) {
                    --inputsOpen;
                    inputClosed.notify_one();
                }
                HandOverDrop(whole, lock);
                // The end of an input, with the problem that ended it early, if any.
                EndInputForAll(item.row.inputIndex, dropped ? brokenProblem : item.problem, drawn,
                               false);
            }
        }
        PageRange last = drops.Take();
        Drop(last);
        if (drawn) {
            DrawBar();
            std::fputc('\n', stderr);
        }
    }

    // Gives a piece of pages to let go of to the next job that takes a run;
    // where no run waits to be taken, or two pieces already wait, lets go of
    // it here and now, so that pieces never pile up. Called with the lock
    // held; returns without it.
    void HandOverDrop(PageRange& piece, std::unique_lock<std::mutex>& lock) {
        if (piece.mapping && !todo.empty() && dropsDue.size() < 2)
            dropsDue.push_back(std::move(piece));
        lock.unlock();
        Drop(piece);
    }

    void Drop(PageRange& piece) {
        if (!piece.mapping) return;
        DropPages(piece.from, piece.Bytes());
        pagesHeld -= piece.Bytes();
        piece = PageRange{};
    }

    // Tells every output that `input` has ended; `say` when its problem is
    // not yet said.
    void EndInputForAll(size_t input, const std::string& problem, bool drawn, bool say) {
        if (say && !problem.empty()) Complain(input, problem, drawn, true);
        for (Output* output : outputs) {
            try {
                output->EndInput(input, problem);
            } catch (const std::bad_alloc&) {
                Complain(input, kNoMemory, drawn);
            }
        }
    }

    // After a signal, with every frame read handed out: a reader that still
    // waits on a file or pipe (a silent pipe may never give more) is left
    // behind, so that the outputs can be finished. Live sources end by
    // themselves within a moment, closing the camera and a --save file.
    // Called with the lock held.
    bool LeaveReaderBehind() {
        if (!StopRequested() || !readerBlocked || !items.empty() ||
            inputs[readerInput].framesAsked >= 0)
            return false;
        readerLeft = true;
        readingDone = true;
        workReady.notify_all();
        return true;
    }

    // Hands a frame to every output; returns "" or the problem.
    std::string HandOut(const Row& row, const FrameView& samples) {
        for (Output* output : outputs) {
            try {
                output->Add(row, samples);
            } catch (const std::bad_alloc&) {
                return kNoMemory;
            }
        }
        return "";
    }

    // `stop`: the problem is a signal's, which makes the run stopped, not failed.
    void Complain(size_t input, const std::string& problem, bool drawn, bool stop = false) {
        if (drawn) std::fputc('\n', stderr);  // off the progress bar's line
        Diagnose(ShownInputName(inputs[input].name), problem);
        std::lock_guard<std::mutex> lock(mutex);
        outcome.problems.push_back(InputProblem{inputs[input].name, problem});
        if (!stop) failed = true;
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

    // Copies: a reader left behind may outlive the caller's.
    const std::vector<Input> inputs;
    const PipelineSettings settings;
    const std::vector<Output*> outputs;
    bool inPlace = true;    // set once, before the threads start
    uint64_t runBytes = 0;  // a frame at a time

    std::mutex mutex;
    // Each waits for one thing, so that a change wakes only who can act on it.
    std::condition_variable bufferFree, workReady, frontReady, inputClosed;
    std::vector<std::unique_ptr<Frame>> pool;
    std::vector<Frame*> idle, idleInPlace;
    size_t refillInPlace = 1;  // runs the reader waits for, once out of them
    // In input order; references stay valid as it grows and shrinks at the ends.
    std::deque<Item> items;
    std::deque<Item*> todo;  // frames read and not yet taken by a job
    bool readingDone = false;
    std::atomic<bool> failed{false};
    bool stopped = false;  // a signal cut an input short
    // The input the reader is on, its frames so far, whether it waits on its
    // source, and whether the writer has left it behind.
    std::atomic<size_t> readerInput{0};
    std::atomic<uint64_t> readerFrames{0};
    std::atomic<bool> readerBlocked{false}, readerLeft{false};
    RunOutcome outcome;  // the counts and problems; its status is set at the end
    std::vector<std::unique_ptr<EvaluatorProcess>> evaluators;  // a job's each
    std::vector<PageRange> dropsDue;                            // for the next job that takes a run
    std::atomic<uint64_t> pagesHeld{0};  // bytes of runs evaluated in place, not let go of
    size_t brokenInput = SIZE_MAX;       // the writer's own, as are the next two
    PageDrops drops;
    std::string brokenProblem;
    int64_t totalBytes = 0;
    uint64_t bytesBefore = 0, bytesNow = 0, framesDone = 0;
    bool evaluatorsStarted = false;  // by StartEvaluators, set before the threads start
    // Inputs opened whose end the writer has not yet written, and how many may be.
    size_t inputsOpen = 0, inputsAllowed = SIZE_MAX;
};

// A pipeline whose reader was left behind: it uses it until the process
// ends. Kept here, where a leak checker sees that it is still reachable.
Pipeline* leftBehind = nullptr;

}  // namespace

RunOutcome RunPipeline(const std::vector<Input>& inputs, const PipelineSettings& settings,
                       const std::vector<Output*>& outputs) {
    SetMaxFrameBytes(settings.maxFrameBytes);
    auto pipeline = std::make_unique<Pipeline>(inputs, settings, outputs);
    RunOutcome outcome = pipeline->Go();
    if (pipeline->ReaderLeft()) leftBehind = pipeline.release();
    return outcome;
}

}  // namespace y16tool
