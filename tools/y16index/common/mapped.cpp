#include "mapped.h"

#include <sys/mman.h>
#include <unistd.h>

#include <csetjmp>
#include <csignal>
#include <cstdint>
#include <mutex>

namespace y16tool {

namespace {

thread_local sigjmp_buf* activeRead = nullptr;
struct sigaction previousAction {};

void OnBusError(int signal, siginfo_t* info, void* context) {
    if (activeRead) siglongjmp(*activeRead, 1);
    // A fault outside a guarded read is not ours: the next one gets what the
    // program had before (by default, the end of the process).
    (void)signal;
    (void)info;
    (void)context;
    sigaction(SIGBUS, &previousAction, nullptr);
}

void InstallHandler() {
    struct sigaction action {};
    action.sa_sigaction = OnBusError;
    action.sa_flags = SA_SIGINFO | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    sigaction(SIGBUS, &action, &previousAction);
}

}  // namespace

void PrepareMappedReads() {
    static std::once_flag installed;
    std::call_once(installed, InstallHandler);
}

bool ReadMapped(void (*read)(void*), void* context) {
    PrepareMappedReads();
    sigjmp_buf here;
    // The mask is not saved, which would cost a system call a read: the
    // handler runs with SIGBUS unblocked (SA_NODEFER), and where something
    // between (a sanitizer's handler) blocks it anyway, the fault's way back
    // unblocks it.
    if (sigsetjmp(here, 0) != 0) {
        activeRead = nullptr;
        sigset_t bus;
        sigemptyset(&bus);
        sigaddset(&bus, SIGBUS);
        pthread_sigmask(SIG_UNBLOCK, &bus, nullptr);
        return false;
    }
    activeRead = &here;
    read(context);
    activeRead = nullptr;
    return true;
}

namespace {

uintptr_t PageSize() {
    static const uintptr_t size = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    return size;
}

}  // namespace

void Prefault(const void* at, size_t bytes) {
#ifdef MADV_POPULATE_READ
    const uintptr_t page = PageSize(), from = reinterpret_cast<uintptr_t>(at) & ~(page - 1);
    madvise(reinterpret_cast<void*>(from), reinterpret_cast<uintptr_t>(at) + bytes - from,
            MADV_POPULATE_READ);
#else
    (void)at;
    (void)bytes;
#endif
}

void DropPages(const void* at, size_t bytes) {
    const uintptr_t page = PageSize(), start = reinterpret_cast<uintptr_t>(at),
                    from = (start + page - 1) & ~(page - 1), to = (start + bytes) & ~(page - 1);
    if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_DONTNEED);
}

}  // namespace y16tool
