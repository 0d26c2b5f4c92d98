// Reading a memory-mapped file without dying when it shrinks: a page past the
// file's new end raises SIGBUS, which ends only the read that touched it.
#ifndef Y16INDEX_TOOL_COMMON_MAPPED_H
#define Y16INDEX_TOOL_COMMON_MAPPED_H

#include <cstddef>
#include <functional>

namespace y16tool {

// Runs `read`, which touches mapped bytes; false when the file was cut short
// under it. `read` must hold nothing that needs undoing (no locks, no heap):
// a fault leaves it at once.
bool ReadMapped(const std::function<void()>& read);

// Maps the pages of `bytes` at `at` ahead of their reading, where the system
// can, so that the thread that reads them does not stop for each.
void Prefault(const void* at, size_t bytes);

// Lets go of the pages wholly inside `bytes` at `at`: the process's memory
// stays bounded over a file of any size. A page let go is mapped again if
// read again, so this is safe even where another thread still reads it.
void DropPages(const void* at, size_t bytes);

}  // namespace y16tool

#endif
