// --save: the frames of a live input, written as they pass to a raw file
// that replays through the file reader.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "live.h"

namespace y16tool {

namespace {

class SavingSource : public Source {
public:
    SavingSource(std::unique_ptr<Source> inner, std::FILE* file, const std::string& path)
        : inner(std::move(inner)), file(file), path(path) {
        width = this->inner->width;
        height = this->inner->height;
    }
    ~SavingSource() override { std::fclose(file); }

    Read Next(Frame& frame) override {
        const Read got = inner->Next(frame);
        if (got != Read::Frame) {
            problem = inner->problem;
            if (std::fflush(file) != 0 && got == Read::End) return Fail();
            return got;
        }
        // Little-endian on disk: the swap, where there is one, is its own inverse.
        const size_t count = frame.Samples();
        ToHostOrder(frame.samples.data(), count, true);
        const size_t written = std::fwrite(frame.samples.data(), 2, count, file);
        ToHostOrder(frame.samples.data(), count, true);
        return written == count ? Read::Frame : Fail();
    }
    uint64_t Position() const override { return inner->Position(); }

private:
    Read Fail() {
        problem = "cannot write " + path + ": " + std::strerror(errno);
        return Read::Failed;
    }

    std::unique_ptr<Source> inner;
    std::FILE* file;
    std::string path;
};

}  // namespace

std::unique_ptr<Source> SaveFrames(std::unique_ptr<Source> source, const std::string& path,
                                   std::string& problem) {
    // A new file each run, so that replaying it gives exactly this run's
    // frames. Created exclusively: an earlier recording is never overwritten,
    // and a link at the path (even a dangling one) is not followed.
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    std::FILE* file = fd < 0 ? nullptr : fdopen(fd, "wb");
    if (!file) {
        problem = errno == EEXIST ? "cannot write " + path + ": it exists already"
                                  : "cannot write " + path + ": " + std::strerror(errno);
        if (fd >= 0) close(fd);
        return nullptr;
    }
    return std::make_unique<SavingSource>(std::move(source), file, path);
}

}  // namespace y16tool
