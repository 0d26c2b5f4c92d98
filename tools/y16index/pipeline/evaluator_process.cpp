#include "evaluator_process.h"

#include <sched.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstring>

#include "mapped.h"
#include "source.h"

namespace y16tool {

namespace {

// Frames a request at most: the answer stays one message of a few tens of
// kilobytes however small the frames.
constexpr uint32_t kMaxFramesPerRequest = 1024;
struct Request {
    uint64_t offset;
    uint32_t frames;
    int32_t width, height;
    Rect a, b;
};

enum : int32_t { kEvaluated = 0, kShrank = 1, kNotMapped = 2 };

}  // namespace

struct EvaluatorAnswer {
    int32_t status;
    int32_t error;   // errno, for kNotMapped
    uint32_t count;  // figures evaluated
    IndexofY16 figures[kMaxFramesPerRequest];

    size_t Bytes() const { return offsetof(EvaluatorAnswer, figures) + count * sizeof figures[0]; }
};

using Answer = EvaluatorAnswer;

namespace {

bool Send(int socket, const void* bytes, size_t size, int fd = -1) {
    iovec part{const_cast<void*>(bytes), size};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    if (fd >= 0) {
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        cmsghdr* header = CMSG_FIRSTHDR(&message);
        header->cmsg_level = SOL_SOCKET;
        header->cmsg_type = SCM_RIGHTS;
        header->cmsg_len = CMSG_LEN(sizeof(int));
        std::memcpy(CMSG_DATA(header), &fd, sizeof fd);
    }
    ssize_t n;
    do n = sendmsg(socket, &message, MSG_NOSIGNAL);
    while (n < 0 && errno == EINTR);
    return n == static_cast<ssize_t>(size);
}

// One message into `bytes`, and the descriptor sent with it into `fd` if
// asked for; its size, or 0 at the end (or on an error).
size_t Receive(int socket, void* bytes, size_t size, int* fd = nullptr) {
    iovec part{bytes, size};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    ssize_t n;
    do n = recvmsg(socket, &message, MSG_CMSG_CLOEXEC);
    while (n < 0 && errno == EINTR);
    if (n <= 0 || (message.msg_flags & MSG_TRUNC)) return 0;
    if (fd) {
        const cmsghdr* header = CMSG_FIRSTHDR(&message);
        if (!header || header->cmsg_type != SCM_RIGHTS) return 0;
        std::memcpy(fd, CMSG_DATA(header), sizeof *fd);
    }
    return static_cast<size_t>(n);
}

// Maps the request's frames alone, evaluates them and lets the mapping go:
// this process has no other thread to stop for it.
void Evaluate(const Request& request, int fd, Answer& answer) {
    answer.status = kEvaluated;
    answer.count = 0;
    const uint64_t page = static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
    const uint64_t from = request.offset & ~(page - 1), lead = request.offset - from;
    const uint64_t frameBytes = uint64_t{2} * request.width * request.height;
    const size_t bytes = lead + frameBytes * request.frames;
    void* at = mmap(nullptr, bytes, PROT_READ, MAP_SHARED, fd, static_cast<off_t>(from));
    if (at == MAP_FAILED) {
        answer.status = kNotMapped;
        answer.error = errno;
        return;
    }
    const Rect &a = request.a, &b = request.b;
    for (; answer.count < request.frames; ++answer.count) {
        const auto* frame = reinterpret_cast<const uint16_t*>(static_cast<const char*>(at) + lead +
                                                              answer.count * frameBytes);
        IndexofY16& into = answer.figures[answer.count];
        if (!ReadMapped([&] {
                into = GetIndexofY16(frame, a.left, a.top, a.right, a.bottom, b.left, b.top,
                                     b.right, b.bottom, request.width, request.height);
            })) {
            answer.status = kShrank;
            break;
        }
    }
    munmap(at, bytes);
}

void CloseAllBut(int keep) {
    if (keep > 3) close_range(3, static_cast<unsigned>(keep - 1), 0);
    close_range(static_cast<unsigned>(keep + 1), ~0U, 0);
}

[[noreturn]] void Serve(int socket) {
    // A stop is the tool's to make: it lets the frames on their way finish.
    for (int stop : {SIGINT, SIGTERM, SIGHUP}) std::signal(stop, SIG_IGN);
    // Held here, another job's socket would never tell its process the end.
    CloseAllBut(socket);
    static Answer answer;
    Request request;
    int fd = -1;
    while (Receive(socket, &request, sizeof request, &fd) == sizeof request &&
           request.frames <= kMaxFramesPerRequest) {
        Evaluate(request, fd, answer);
        close(fd);
        if (!Send(socket, &answer, answer.Bytes())) break;
    }
    _exit(0);
}

// The least power of two above `n`.
size_t PowerAbove(size_t n) {
    size_t power = 1;
    while (power <= n) power *= 2;
    return power;
}

}  // namespace

// The pids of processes forked by other processes, in memory shared with
// them. A pid is written before its writer lets go of the new process's
// socket, so it is known here once that socket has reached its end.
class ForkedPids {
public:
    explicit ForkedPids(size_t count)
        : bytes(count * sizeof(pid_t)),
          slots(static_cast<pid_t*>(
              mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0))) {}
    ForkedPids(const ForkedPids&) = delete;
    ForkedPids& operator=(const ForkedPids&) = delete;
    ~ForkedPids() {
        if (slots != MAP_FAILED) munmap(slots, bytes);
    }
    bool Usable() const { return slots != MAP_FAILED; }
    void Set(size_t slot, pid_t pid) { __atomic_store_n(&slots[slot], pid, __ATOMIC_RELEASE); }
    // 0 while not written, -1 where the fork failed.
    pid_t Get(size_t slot) const { return __atomic_load_n(&slots[slot], __ATOMIC_ACQUIRE); }

private:
    size_t bytes;
    pid_t* slots;
};

namespace {

// Process `self` of the tree StartAll starts: forks the processes it owes
// the tree, `self` + each power of two above it, as children of the tool
// (CLONE_PARENT: the tool waits for them and learns how they ended), then
// serves its own socket. Only system calls: a raw clone runs no fork
// handlers, and none are needed in a process of one thread.
[[noreturn]] void StartTree(size_t self, const std::vector<std::array<int, 2>>& pairs,
                            ForkedPids& pids) {
    for (size_t step = PowerAbove(self); self + step < pairs.size();) {
        const size_t child = self + step;
        const long pid =
            syscall(SYS_clone, CLONE_PARENT | SIGCHLD, nullptr, nullptr, nullptr, nullptr);
        if (pid == 0) {
            self = child;
            step = PowerAbove(self);
            continue;
        }
        pids.Set(child, pid < 0 ? -1 : static_cast<pid_t>(pid));
        step *= 2;
    }
    Serve(pairs[self][1]);
}

}  // namespace

EvaluatorProcess::EvaluatorProcess() = default;

EvaluatorProcess::~EvaluatorProcess() { Stop(); }

void EvaluatorProcess::StartAll(const std::vector<EvaluatorProcess*>& processes) {
    if (processes.empty()) return;
    PrepareMappedReads();
    auto pids = std::make_shared<ForkedPids>(processes.size());
    // As many as there are descriptors for.
    std::vector<std::array<int, 2>> pairs;
    for (size_t i = 0; pids->Usable() && i < processes.size(); ++i) {
        std::array<int, 2> pair;
        if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair.data()) != 0) break;
        pairs.push_back(pair);
    }
    const pid_t first = pairs.empty() ? -1 : fork();
    if (first == 0) {
        for (const auto& pair : pairs) close(pair[0]);
        StartTree(0, pairs, *pids);
    }
    for (const auto& pair : pairs) close(pair[1]);
    for (size_t i = 0; i < pairs.size(); ++i) {
        if (first < 0) {
            close(pairs[i][0]);
            continue;
        }
        EvaluatorProcess& process = *processes[i];
        process.socket = pairs[i][0];
        process.pid = i == 0 ? first : -1;
        process.pids = pids;
        process.slot = i;
        ++process.started;
    }
}

bool EvaluatorProcess::Start() {
    Stop();
    StartAll({this});
    return Running();
}

void EvaluatorProcess::End() {
    if (socket >= 0) shutdown(socket, SHUT_WR);
}

int EvaluatorProcess::Stop() {
    if (socket >= 0) {
        End();
        // Its end: the process has ended, and whoever forked it has let go
        // of its socket, and so written its pid.
        char byte;
        ssize_t n;
        do n = recv(socket, &byte, sizeof byte, 0);
        while (n > 0 || (n < 0 && errno == EINTR));
        close(socket);
        socket = -1;
    }
    return Reap();
}

int EvaluatorProcess::Reap() {
    if (pid < 0 && pids) pid = pids->Get(slot);
    pids.reset();
    int status = 0;
    if (pid > 0) {
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
    pid = -1;
    return status;
}

void EvaluatorProcess::Submit(int fd, uint64_t offset, uint32_t frames, int32_t width,
                              int32_t height, const Rect& a, const Rect& b) {
    const uint64_t frameBytes = uint64_t{2} * width * height;
    SentRun run{0, 0, started};
    for (uint32_t done = 0; done < frames; ++run.requests) {
        const Request request{offset + done * frameBytes,
                              std::min(frames - done, kMaxFramesPerRequest),
                              width,
                              height,
                              a,
                              b};
        if (run.sent == run.requests && socket >= 0 && Send(socket, &request, sizeof request, fd))
            ++run.sent;
        done += request.frames;
    }
    runs.push_back(run);
}

std::string EvaluatorProcess::Collect(std::vector<IndexofY16>& figures) {
    figures.clear();
    if (!answer) answer = std::make_unique<Answer>();
    const SentRun run = runs.front();
    runs.pop_front();
    // Sent to a process that has ended since.
    if (run.process != started || socket < 0) return endedBecause;
    std::string problem;
    for (uint32_t r = 0; r < run.sent; ++r) {
        const size_t got = Receive(socket, answer.get(), sizeof *answer);
        if (got < offsetof(Answer, figures) || got != answer->Bytes() ||
            answer->count > kMaxFramesPerRequest)
            return Ended();
        // The rest of a run whose frame could not be read is read and left.
        if (!problem.empty()) continue;
        figures.insert(figures.end(), answer->figures, answer->figures + answer->count);
        if (answer->status == kShrank) problem = kFileShrank;
        if (answer->status == kNotMapped)
            problem = std::string("read error: ") + std::strerror(answer->error);
    }
    if (problem.empty() && run.sent < run.requests) return Ended();
    return problem;
}

std::string EvaluatorProcess::Ended() {
    if (socket < 0) return endedBecause;
    const int status = Stop();
    endedBecause = WIFSIGNALED(status) ? "the process evaluating its frames was killed by signal " +
                                             std::to_string(WTERMSIG(status)) + " (" +
                                             strsignal(WTERMSIG(status)) + ")"
                                       : "the process evaluating its frames ended";
    return endedBecause;
}

}  // namespace y16tool
