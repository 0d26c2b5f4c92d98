/*
 * Reads bytes from a file descriptor or from memory through one interface, and adds a read-ahead
 * buffer on top for parsers that take a byte at a time. The file reader also maps a regular file
 * when it can, but its own reads go through the descriptor whether or not the mapping worked. Both
 * readers advance the shared `position` as they read or seek. The buffered reader works out its
 * own position from that and from what it still holds, so the reader beneath it must not be read
 * or moved by anyone else meanwhile.
 */
#include "byte_reader.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace y16tool {

namespace {

// A 32-bit process maps no file larger than this: its address space is
// shared with everything else.
constexpr uint64_t kMaxMappedOn32Bit = uint64_t{1} << 28;

class FileReader : public ByteReader {
public:
    // A size of -1 (not a regular file) or 0 is not mapped, and a 32-bit process stops at 1 << 28
    // bytes, 256 MiB. A failed mapping is no error: `mapped` stays null and callers read instead.
    FileReader(int fd, bool owned, int64_t size) : fd(fd), owned(owned), size(size) {
        if (size > 0 && (sizeof(void*) >= 8 || static_cast<uint64_t>(size) <= kMaxMappedOn32Bit)) {
            void* at = mmap(nullptr, static_cast<size_t>(size), PROT_READ, MAP_SHARED, fd, 0);
            if (at != MAP_FAILED) mapped = static_cast<const unsigned char*>(at);
        }
    }
    ~FileReader() override {
        // `size` must keep the value it had when the file was mapped, as the same length is
        // unmapped here.
        if (mapped) munmap(const_cast<unsigned char*>(mapped), static_cast<size_t>(size));
        // Stdin is not owned and stays open.
        if (owned) close(fd);
    }

    const unsigned char* Mapped() const override { return mapped; }
    int MappedFile() const override { return mapped ? fd : -1; }

    // Loops because a pipe hands over less than was asked for. It stops at the end or on an error,
    // and the bytes read before that still count.
    size_t Read(void* into, size_t bytes) override {
        size_t got = 0;
        while (got < bytes) {
            const size_t n = ReadSome(static_cast<char*>(into) + got, bytes - got);
            if (n == 0) break;
            got += n;
        }
        return got;
    }

    size_t ReadSome(void* into, size_t bytes) override {
        while (true) {
            // Large reads, but never more than the kernel takes in one call.
            const ssize_t n = read(fd, into, std::min<size_t>(bytes, 1 << 30));
            if (n >= 0) {
                position += static_cast<uint64_t>(n);
                return static_cast<size_t>(n);
            }
            // A read interrupted by a signal is tried again. Any other error returns 0 just as the
            // end does, so only `problem` tells the two apart.
            if (errno != EINTR) {
                problem = std::string("read error: ") + std::strerror(errno);
                return 0;
            }
        }
    }

    // An unknown size refuses the seek at once. The position changes only after lseek has
    // succeeded.
    bool Seek(uint64_t offset) override {
        if (size < 0 || lseek(fd, static_cast<off_t>(offset), SEEK_SET) < 0) return false;
        position = offset;
        return true;
    }

    int64_t Size() const override { return size; }

    // pread leaves the descriptor's offset alone and nothing in the object is written, so calls on
    // several threads do not disturb each other.
    size_t ReadAt(void* into, size_t bytes, uint64_t offset) const override {
        size_t got = 0;
        while (got < bytes) {
            const ssize_t n =
                pread(fd, static_cast<char*>(into) + got, std::min<size_t>(bytes - got, 1 << 30),
                      static_cast<off_t>(offset + got));
            if (n > 0) got += static_cast<size_t>(n);
            else if (n == 0 || errno != EINTR) break;
        }
        return got;
    }

private:
    int fd;
    bool owned;
    int64_t size;
    const unsigned char* mapped = nullptr;
};

// Keeps a pointer to the caller's bytes and copies none of them, so they must outlive the reader.
class MemoryBytes : public ByteReader {
public:
    MemoryBytes(const void* data, size_t size)
        : data(static_cast<const unsigned char*>(data)), size(size) {}

    size_t Read(void* into, size_t bytes) override {
        // Read and Seek both keep position <= size, so this subtraction cannot wrap. With nothing
        // left, the copy is skipped.
        const size_t n = std::min<size_t>(bytes, size - position);
        if (n > 0) std::memcpy(into, data + position, n);
        position += n;
        return n;
    }

    size_t ReadSome(void* into, size_t bytes) override { return Read(into, bytes); }

    size_t ReadAt(void* into, size_t bytes, uint64_t offset) const override {
        // Tested first, since size - offset would wrap for an offset past the end.
        if (offset >= size) return 0;
        const size_t n = std::min<size_t>(bytes, size - offset);
        std::memcpy(into, data + offset, n);
        return n;
    }

    bool Seek(uint64_t offset) override {
        // An offset equal to the size is allowed; reads from there return 0.
        if (offset > size) return false;
        position = offset;
        return true;
    }

    int64_t Size() const override { return static_cast<int64_t>(size); }

    const unsigned char* Mapped() const override { return data; }

private:
    const unsigned char* data;
    size_t size;
};

}  // namespace

std::unique_ptr<ByteReader> OpenFileReader(const std::string& path, std::string& problem) {
    const bool isStdin = path == "-";
    const int fd = isStdin ? 0 : open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        problem = std::strerror(errno);
        return nullptr;
    }
    struct stat info {};
    // Pipes and devices keep -1, which also turns off mapping and seeking. Stdin redirected from a
    // regular file does get a size.
    int64_t size = -1;
    if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        size = static_cast<int64_t>(info.st_size);
#ifdef POSIX_FADV_SEQUENTIAL
        posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
#endif
    }
    return std::make_unique<FileReader>(fd, !isStdin, size);
}

std::unique_ptr<ByteReader> MemoryReader(const void* data, size_t size) {
    return std::make_unique<MemoryBytes>(data, size);
}

// Refills only when everything buffered has been consumed. Bytes are unsigned, so 0xFF comes back
// as 255 and cannot be taken for the -1 of the end.
int BufferedReader::Peek() {
    if (at == end) {
        at = 0;
        end = reader.ReadSome(buffer, sizeof buffer);
        if (end == 0) return -1;
    }
    return buffer[at];
}

int BufferedReader::Get() {
    const int c = Peek();
    if (c >= 0) ++at;
    return c;
}

size_t BufferedReader::Read(void* into, size_t bytes) {
    auto* out = static_cast<unsigned char*>(into);
    size_t got = 0;
    while (got < bytes) {
        if (at == end) {
            // Large reads go straight where they are wanted.
            if (bytes - got >= sizeof buffer) return got + reader.Read(out + got, bytes - got);
            at = 0;
            end = reader.ReadSome(buffer, sizeof buffer);
            if (end == 0) break;
        }
        const size_t n = std::min(bytes - got, end - at);
        std::memcpy(out + got, buffer + at, n);
        at += n;
        got += n;
    }
    return got;
}

// The reader stands at the end of the buffered bytes, so only the part beyond them is added to its
// position. With the reader at 65536 and 36 bytes left, skipping 100 seeks to 65536 + 64 = 65600.
// On failure the buffered bytes stay usable.
bool BufferedReader::Skip(uint64_t bytes) {
    const uint64_t buffered = end - at;
    if (bytes <= buffered) {
        at += static_cast<size_t>(bytes);
        return true;
    }
    const int64_t size = reader.Size();
    const uint64_t to = reader.Position() + (bytes - buffered);
    // The size is checked here because lseek itself accepts an offset past the end of a file.
    if (size < 0 || to > static_cast<uint64_t>(size) || !reader.Seek(to)) return false;
    // The buffered bytes belong to the old place; emptying the buffer also makes Position() equal
    // the reader's.
    at = end = 0;
    return true;
}

int64_t BufferedReader::Remaining() const {
    const int64_t size = reader.Size();
    return size < 0 ? -1 : size - static_cast<int64_t>(Position());
}

}  // namespace y16tool
