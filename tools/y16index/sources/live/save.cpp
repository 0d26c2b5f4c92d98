// --save: the frames of a live input, written as they pass to a raw file
// that replays through the file reader, with its sidecar at the end.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "diagnostics.h"
#include "live.h"
#include "output_file.h"
#include "sidecar.h"

namespace y16tool {

namespace {

class SavingSource : public Source {
public:
    // Writes to `file`, a new file at `path`, or with `file` null to
    // `replacement`, renamed over `path` at the end.
    SavingSource(std::unique_ptr<Source> inner, std::FILE* file,
                 std::unique_ptr<OutputFile> replacement, const std::string& path)
        : inner(std::move(inner)), file(file), replacement(std::move(replacement)), path(path) {
        width = this->inner->width;
        height = this->inner->height;
        device = this->inner->device;
    }
    // An input the pipeline stops reading early (--fail-fast) still keeps
    // the frames written so far, with their sidecar.
    ~SavingSource() override {
        const std::string closing = Close();
        if (!closing.empty()) Diagnose(closing);
    }

    Read Next(Frame& frame) override {
        const Read got = inner->Next(frame);
        damaged = inner->damaged;
        lost = inner->lost;
        if (got != Read::Frame) {
            problem = inner->problem;
            const std::string closing = Close();
            if (closing.empty()) return got;
            problem = problem.empty() ? closing : problem + "; " + closing;
            return Read::Failed;
        }
        // Little-endian on disk: the swap, where there is one, is its own inverse.
        const size_t count = frame.Samples();
        ToHostOrder(frame.samples.data(), count, true);
        const size_t written = std::fwrite(frame.samples.data(), 2, count, Stream());
        ToHostOrder(frame.samples.data(), count, true);
        if (written != count) return Failed("cannot write " + path + ": " + std::strerror(errno));
        ++frames;
        return Read::Frame;
    }
    uint64_t Position() const override { return inner->Position(); }

private:
    std::FILE* Stream() const { return file ? file : replacement->Stream(); }

    // Puts the frames in place and writes the sidecar, once; "" or the problem.
    std::string Close() {
        if (closed) return "";
        closed = true;
        std::string problem;
        if (file) {
            if (std::fclose(file) != 0) problem = std::strerror(errno);
            file = nullptr;
        } else {
            problem = replacement->Commit();
        }
        if (!problem.empty()) return "cannot write " + path + ": " + problem;
        const std::string sidecar = SidecarPath(path);
        problem = WriteOutputFile(sidecar, SidecarText(Sidecar{width, height, frames, device}));
        return problem.empty() ? "" : "cannot write " + sidecar + ": " + problem;
    }

    std::unique_ptr<Source> inner;
    std::FILE* file;
    std::unique_ptr<OutputFile> replacement;
    std::string path;
    uint64_t frames = 0;
    bool closed = false;
};

std::string Exists(const std::string& path) {
    return "--save " + path + ": the file exists already; --overwrite replaces it";
}

}  // namespace

std::string SaveRefused(const std::string& path, bool overwrite) {
    struct stat info {};
    return !overwrite && lstat(path.c_str(), &info) == 0 ? Exists(path) : "";
}

std::unique_ptr<Source> SaveFrames(std::unique_ptr<Source> source, const std::string& path,
                                   bool overwrite, std::string& problem) {
    if (overwrite) {
        // Replaced only when whole; a link at the path is replaced, not followed.
        problem = NotARegularFileProblem(path);
        if (!problem.empty()) problem = "it " + problem;
        auto replacement = std::make_unique<OutputFile>();
        if (problem.empty()) problem = replacement->Open(path);
        if (!problem.empty()) {
            problem = "cannot write " + path + ": " + problem;
            return nullptr;
        }
        return std::make_unique<SavingSource>(std::move(source), nullptr, std::move(replacement),
                                              path);
    }
    // A new file each run, so that replaying it gives exactly this run's
    // frames. Created exclusively: an earlier recording is never overwritten,
    // and a link at the path (even a dangling one) is not followed.
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    std::FILE* file = fd < 0 ? nullptr : fdopen(fd, "wb");
    if (!file) {
        problem =
            errno == EEXIST ? Exists(path) : "cannot write " + path + ": " + std::strerror(errno);
        if (fd >= 0) close(fd);
        return nullptr;
    }
    return std::make_unique<SavingSource>(std::move(source), file, nullptr, path);
}

}  // namespace y16tool
