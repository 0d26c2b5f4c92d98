// Files the tool writes as outputs: checked before the run so that no output
// replaces an input or another output, and written beside their target and
// renamed into place when whole, so that a reader never sees half a file and a
// symbolic link at the path is replaced, never written through.
#ifndef Y16INDEX_TOOL_COMMON_OUTPUT_FILE_H
#define Y16INDEX_TOOL_COMMON_OUTPUT_FILE_H

#include <cstdio>
#include <string>
#include <vector>

namespace y16tool {

// The folder a path's last part lies in: "." for a bare name.
std::string FolderOf(const std::string& path);

// An output file as the command line names it: `option` is how messages
// name it, so that a value holding secrets (a database's) is never shown.
struct OutputPath {
    std::string option;
    std::string path;
};

// "" or why the outputs cannot be written without harm: one of them is the
// same file as an input, or two of them are the same file. Empty paths and
// "-" are skipped.
std::string SameFileProblem(const std::vector<std::string>& inputs,
                            const std::vector<OutputPath>& outputs);

// "" or why `path` must not be replaced: it exists and is not a regular file
// (a FIFO would block the run, a device or a folder is no report). A symbolic
// link to a regular file, or a dangling one, is fine: the link is replaced.
std::string NotARegularFileProblem(const std::string& path);

// A file written in the target's folder, unnamed where the system allows it
// (else under a temporary name), then named and renamed over the target by
// Commit. Dropped without Commit, nothing is left; killed before it, nothing
// either where the file was unnamed.
class OutputFile {
public:
    OutputFile() = default;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    ~OutputFile();

    // "" or the problem.
    std::string Open(const std::string& path);
    std::FILE* Stream() const { return stream_; }
    // Flushes, syncs and renames into place; "" or the problem.
    std::string Commit();

private:
    void Discard();

    std::string path_, temporary_;
    std::FILE* stream_ = nullptr;
};

// Writes `bytes` to `path` through an OutputFile; "" or the problem.
std::string WriteOutputFile(const std::string& path, const std::string& bytes);

}  // namespace y16tool

#endif
