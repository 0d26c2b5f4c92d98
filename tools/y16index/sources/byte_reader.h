// Where a source's bytes come from: a file, a pipe or stdin, or memory (for
// the fuzz targets). Sources read through this and never load a file whole.
#ifndef Y16INDEX_TOOL_SOURCES_BYTE_READER_H
#define Y16INDEX_TOOL_SOURCES_BYTE_READER_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace y16tool {

class ByteReader {
public:
    virtual ~ByteReader() = default;
    // Reads up to `bytes`, fewer only at the end of the data or on an error
    // (then `problem` says which). Blocks on a pipe until the bytes are there.
    virtual size_t Read(void* into, size_t bytes) = 0;
    // Reads what is there now, at least one byte unless at the end.
    virtual size_t ReadSome(void* into, size_t bytes) = 0;
    // Moves to an absolute offset; false where the input cannot seek.
    virtual bool Seek(uint64_t offset) = 0;
    // The whole size, or -1 where it is not known (pipes).
    virtual int64_t Size() const = 0;
    uint64_t Position() const { return position; }
    // Reads `bytes` at `offset` without moving the position; safe on many
    // threads at once. Returns fewer at the end or on an error (no `problem`
    // is set: the caller says what is wrong), 0 where the input cannot.
    virtual size_t ReadAt(void* into, size_t bytes, uint64_t offset) const = 0;
    // The whole input in memory where it is (a mapped file: reading it costs
    // no copy out of the page cache), else null. Touch it only through
    // ReadMapped (mapped.h): the file may shrink under it.
    virtual const unsigned char* Mapped() const { return nullptr; }
    // The open file behind a mapping, for another process to map it too;
    // -1 where there is none.
    virtual int MappedFile() const { return -1; }

    std::string problem;

protected:
    uint64_t position = 0;
};

// "-" is stdin. Regular files are mapped where the address space has room,
// else read in large sequential blocks; either way the kernel is told that
// they are read in order.
std::unique_ptr<ByteReader> OpenFileReader(const std::string& path, std::string& problem);
std::unique_ptr<ByteReader> MemoryReader(const void* data, size_t size);

// A small read-ahead buffer over an ByteReader, for the formats whose headers are
// parsed a byte at a time.
class BufferedReader {
public:
    explicit BufferedReader(ByteReader& reader) : reader(reader) {}
    // The next byte, or -1 at the end.
    int Peek();
    int Get();
    // Like ByteReader::Read, taking what is buffered first.
    size_t Read(void* into, size_t bytes);
    // Passes over `bytes` unread; false where the input cannot seek or ends first.
    bool Skip(uint64_t bytes);
    // Bytes still available: the size known less what has been consumed, or -1.
    int64_t Remaining() const;
    uint64_t Position() const { return reader.Position() - (end - at); }
    const std::string& Problem() const { return reader.problem; }

private:
    ByteReader& reader;
    unsigned char buffer[1 << 16];
    size_t at = 0, end = 0;
};

}  // namespace y16tool

#endif
