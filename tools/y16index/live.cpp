#include "live.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>

namespace {

std::atomic<bool> stopRequested{false};

void OnInterrupt(int) {
    if (stopRequested.exchange(true)) {
        std::signal(SIGINT, SIG_DFL);
        std::raise(SIGINT);
    }
}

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

void StopLiveOnInterrupt() { std::signal(SIGINT, OnInterrupt); }

bool StopRequested() { return stopRequested.load(); }

std::unique_ptr<Source> SaveFrames(std::unique_ptr<Source> source, const std::string& path, std::string& problem) {
    // A new file each run, so that replaying it gives exactly this run's frames.
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) {
        problem = "cannot write " + path + ": " + std::strerror(errno);
        return nullptr;
    }
    return std::make_unique<SavingSource>(std::move(source), file, path);
}

#if !Y16INDEX_HAVE_GST
std::unique_ptr<Source> OpenGstSource(const std::string&, uint64_t, std::string& problem) {
    problem = "this y16index was built without GStreamer (libgstreamer-plugins-base1.0-dev)";
    return nullptr;
}
#endif

#if !Y16INDEX_HAVE_ARAVIS
std::unique_ptr<Source> OpenCameraSource(const std::string&, const std::string&, uint64_t, double,
                                         std::string& problem) {
    problem = "this y16index was built without Aravis (libaravis-dev)";
    return nullptr;
}

std::string ListCameras(std::FILE*) { return "this y16index was built without Aravis (libaravis-dev)"; }
#endif
