#include "evaluator_process.h"

#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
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

// The status of `child` once it has ended.
int Wait(pid_t child) {
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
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

}  // namespace

EvaluatorProcess::EvaluatorProcess() = default;

EvaluatorProcess::~EvaluatorProcess() {
    if (socket < 0) return;
    close(socket);
    Wait(pid);
}

bool EvaluatorProcess::Start() {
    PrepareMappedReads();
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) return false;
    const pid_t child = fork();
    if (child == 0) {
        close(pair[0]);
        Serve(pair[1]);
    }
    close(pair[1]);
    if (child < 0) {
        close(pair[0]);
        return false;
    }
    socket = pair[0];
    pid = child;
    ++started;
    return true;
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
    close(socket);
    socket = -1;
    const int status = Wait(pid);
    pid = -1;
    endedBecause = WIFSIGNALED(status) ? "the process evaluating its frames was killed by signal " +
                                             std::to_string(WTERMSIG(status)) + " (" +
                                             strsignal(WTERMSIG(status)) + ")"
                                       : "the process evaluating its frames ended";
    return endedBecause;
}

}  // namespace y16tool
