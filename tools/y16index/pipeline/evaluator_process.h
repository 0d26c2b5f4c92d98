// A job's own process for evaluating frames in place in a mapped file.
//
// Letting go of mapped pages (bounded memory over an archive of any size)
// makes the kernel stop every other thread of the process to forget them:
// with many jobs as threads that costs more than a fifth of the run. A
// process of its own per job maps each run alone, evaluates it and unmaps
// it, stopping nobody. The library needs no heap and the process runs
// nothing else, so it is forked (all of them at the run's start, before the
// pipeline's threads; again by its job, should one end) and never exec'd.
#ifndef Y16INDEX_TOOL_PIPELINE_EVALUATOR_PROCESS_H
#define Y16INDEX_TOOL_PIPELINE_EVALUATOR_PROCESS_H

#include <sys/types.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "GetIndexofY16.h"
#include "rect.h"

namespace y16tool {

struct EvaluatorAnswer;
class ForkedPids;

class EvaluatorProcess {
public:
    EvaluatorProcess();
    EvaluatorProcess(const EvaluatorProcess&) = delete;
    EvaluatorProcess& operator=(const EvaluatorProcess&) = delete;
    // Ends the process and waits for it.
    ~EvaluatorProcess();

    // Starts a process for each of `processes` (none running) at once,
    // forking here only the first: each started forks the next ones (as
    // children of this process), doubling their number each round. Forking
    // copies this process's memory map, one at a time here, so that 15 in a
    // row would hold up the run by milliseconds. Those the system refuses
    // are started again by their jobs.
    static void StartAll(const std::vector<EvaluatorProcess*>& processes);

    // Starts the process; false where the system refuses one (the caller
    // then evaluates in its own thread).
    bool Start();
    bool Running() const { return socket >= 0; }
    // Tells the process to end, without waiting for it: processes told so
    // together end in parallel, each tearing down its own memory.
    void End();

    // Sends the process a run: `frames` frames of width x height stored at
    // `offset` of the file open as `fd`. Runs are answered in the order sent.
    void Submit(int fd, uint64_t offset, uint32_t frames, int32_t width, int32_t height,
                const Rect& a, const Rect& b);

    // The figures of the oldest run sent and not yet collected, into
    // `figures`. Returns "" or the problem: the file shrank under a frame
    // (the frames before it are in `figures`), or the process ended (then
    // Running() is false, and the job may start another).
    std::string Collect(std::vector<IndexofY16>& figures);

private:
    // After the process stopped answering: why it ended.
    std::string Ended();
    // Ends the process, if running, and waits for it; its status.
    int Stop();
    // Waits for the ended process; its status, 0 where its pid is unknown.
    int Reap();

    struct SentRun {
        uint32_t requests, sent;  // the run's requests, and those sent
        uint64_t process;         // to which of the job's processes
    };

    int socket = -1;
    pid_t pid = -1;  // -1 while only `pids` knows it
    // Where the process that forked this one, by StartAll, wrote its pid.
    std::shared_ptr<const ForkedPids> pids;
    size_t slot = 0;
    std::unique_ptr<EvaluatorAnswer> answer;  // room for the longest
    std::deque<SentRun> runs;                 // sent, not yet collected
    std::string endedBecause;                 // of the last process that ended
    uint64_t started = 0;                     // processes, this one included
};

}  // namespace y16tool

#endif
