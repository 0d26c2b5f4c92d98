#include "output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>

namespace y16tool {

namespace {

// Where a name points: its folder's device and inode and its last part, so
// that "x", "./x" and "dir/../x" are one name even before the file exists.
struct NameId {
    dev_t folderDevice = 0;
    ino_t folderInode = 0;
    std::string last;
    std::string literal;  // when the folder cannot be looked at
    bool operator==(const NameId& o) const {
        return literal == o.literal && folderDevice == o.folderDevice &&
               folderInode == o.folderInode && last == o.last;
    }
};

NameId NameOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    const std::string folder = FolderOf(path);
    NameId id;
    id.last = slash == std::string::npos ? path : path.substr(slash + 1);
    struct stat info {};
    if (id.last.empty() || stat(folder.c_str(), &info) != 0) {
        id.literal = path;
        id.last.clear();
        return id;
    }
    id.folderDevice = info.st_dev;
    id.folderInode = info.st_ino;
    return id;
}

// The file an existing path is, by device and inode; an output's own entry
// (a link is replaced, not written through), an input's target (it is read
// through the link).
bool FileOf(const std::string& path, bool followLink, dev_t& device, ino_t& inode) {
    struct stat info {};
    if ((followLink ? stat(path.c_str(), &info) : lstat(path.c_str(), &info)) != 0) return false;
    device = info.st_dev;
    inode = info.st_ino;
    return true;
}

bool Skipped(const std::string& path) { return path.empty() || path == "-"; }

bool SameFile(const std::string& output, const std::string& other, bool otherIsInput) {
    if (NameOf(output) == NameOf(other)) return true;
    dev_t d1 = 0, d2 = 0;
    ino_t i1 = 0, i2 = 0;
    return FileOf(output, false, d1, i1) && FileOf(other, otherIsInput, d2, i2) && d1 == d2 &&
           i1 == i2;
}

const char* KindOf(mode_t mode) {
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
    if (S_ISSOCK(mode)) return "a socket";
    return "not a regular file";
}

}  // namespace

std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string SameFileProblem(const std::vector<std::string>& inputs,
                            const std::vector<OutputPath>& outputs) {
    for (size_t i = 0; i < outputs.size(); ++i) {
        const OutputPath& out = outputs[i];
        if (Skipped(out.path)) continue;
        for (const std::string& input : inputs)
            if (!Skipped(input) && SameFile(out.path, input, true))
                return out.option + " is the input " + input + "; refusing to overwrite it";
        for (size_t j = i + 1; j < outputs.size(); ++j)
            if (!Skipped(outputs[j].path) && SameFile(out.path, outputs[j].path, false))
                return out.option + " and " + outputs[j].option +
                       " name the same file; give each its own";
    }
    return "";
}

std::string NotARegularFileProblem(const std::string& path) {
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0 || S_ISREG(info.st_mode)) return "";
    if (S_ISLNK(info.st_mode)) {
        // A dangling link is replaced like any other: its target is not created.
        if (stat(path.c_str(), &info) != 0 || S_ISREG(info.st_mode)) return "";
        return std::string("is a link to ") + KindOf(info.st_mode) + ", not a regular file";
    }
    return std::string("is ") + KindOf(info.st_mode) + ", not a regular file";
}

OutputFile::~OutputFile() { Discard(); }

namespace {

// A new name beside `path` for its temporary file, made by `make` (which
// fails with EEXIST where the name is taken); "" or the problem.
std::string FreshName(const std::string& path, const std::function<int(const char*)>& make,
                      std::string& name) {
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        name = path + ".tmp-" + std::to_string(getpid()) + "-" + std::to_string(attempt);
        if (make(name.c_str()) == 0) return "";
        if (errno != EEXIST) return std::strerror(errno);
    }
    return "no free temporary name beside it";
}

}  // namespace

std::string OutputFile::Open(const std::string& path) {
    Discard();
    path_ = path;
    // Beside the target, so that the rename stays within one file system.
    // Unnamed until it is whole, where the system can: a run killed before
    // the end leaves nothing beside the target.
    int fd = -1;
#ifdef O_TMPFILE
    fd = open(FolderOf(path).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
#endif
    if (fd < 0) {
        // Else a new name, created exclusively, so that nothing there is reused.
        const std::string problem = FreshName(
            path,
            [&](const char* name) {
                fd = open(name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
                return fd < 0 ? -1 : 0;
            },
            temporary_);
        if (!problem.empty()) {
            temporary_.clear();
            return problem;
        }
    }
    stream_ = fdopen(fd, "wb");
    if (stream_ == nullptr) {
        const std::string problem = std::strerror(errno);
        close(fd);
        Discard();
        return problem;
    }
    return "";
}

std::string OutputFile::Commit() {
    if (stream_ == nullptr) return "not open";
    bool ok = std::fflush(stream_) == 0 && std::ferror(stream_) == 0;
    int error = ok ? 0 : errno;
    // Synced before the rename, so that a crash leaves the old file or the whole new one.
    if (ok && fsync(fileno(stream_)) != 0) {
        ok = false;
        error = errno;
    }
    // An unnamed file gets its temporary name only now, whole.
    if (ok && temporary_.empty()) {
        const std::string self = "/proc/self/fd/" + std::to_string(fileno(stream_));
        const std::string problem = FreshName(
            path_,
            [&](const char* name) {
                return linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name, AT_SYMLINK_FOLLOW);
            },
            temporary_);
        if (!problem.empty()) {
            temporary_.clear();
            std::fclose(stream_);
            stream_ = nullptr;
            return problem;
        }
    }
    if (std::fclose(stream_) != 0 && ok) {
        ok = false;
        error = errno;
    }
    stream_ = nullptr;
    if (ok && std::rename(temporary_.c_str(), path_.c_str()) != 0) {
        ok = false;
        error = errno;
    }
    if (ok) {
        temporary_.clear();
        return "";
    }
    Discard();
    return error != 0 ? std::strerror(error) : "write error";
}

void OutputFile::Discard() {
    if (stream_ != nullptr) std::fclose(stream_);
    stream_ = nullptr;
    if (!temporary_.empty()) unlink(temporary_.c_str());
    temporary_.clear();
}

std::string WriteOutputFile(const std::string& path, const std::string& bytes) {
    OutputFile file;
    std::string problem = file.Open(path);
    if (!problem.empty()) return problem;
    if (std::fwrite(bytes.data(), 1, bytes.size(), file.Stream()) != bytes.size())
        return std::strerror(errno);
    return file.Commit();
}

}  // namespace y16tool
