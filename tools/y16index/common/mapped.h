// Reading a memory-mapped file without dying when it shrinks: a page past the
// file's new end raises SIGBUS, which ends only the read that touched it.
#ifndef Y16INDEX_TOOL_COMMON_MAPPED_H
#define Y16INDEX_TOOL_COMMON_MAPPED_H

#include <cstddef>
#include <type_traits>

namespace y16tool {

// Runs `read(context)`, which touches mapped bytes; false when the file was
// cut short under it. `read` must hold nothing that needs undoing (no locks,
// no heap): a fault leaves it at once. Allocates nothing, so a process forked
// from a threaded one may call it (after PrepareMappedReads, before the fork).
bool ReadMapped(void (*read)(void*), void* context);

// The same for any callable, e.g. a lambda.
template <typename Read>
bool ReadMapped(Read&& read) {
    using Callable = std::remove_reference_t<Read>;
    return ReadMapped([](void* callable) { (*static_cast<Callable*>(callable))(); },
                      const_cast<void*>(static_cast<const void*>(&read)));
}

// Sets up what ReadMapped needs once, where a call could not (in a forked
// process, whose other threads' locks may be held for ever).
void PrepareMappedReads();

// Maps the pages of `bytes` at `at` ahead of their reading, where the system
// can, so that the thread that reads them does not stop for each.
void Prefault(const void* at, size_t bytes);

// Lets go of the pages wholly inside `bytes` at `at`: the process's memory
// stays bounded over a file of any size. A page let go is mapped again if
// read again, so this is safe even where another thread still reads it.
void DropPages(const void* at, size_t bytes);

}  // namespace y16tool

#endif
