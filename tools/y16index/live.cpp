/*
 * Connects live inputs to the rest of the tool: Ctrl-C handling, a recording wrapper around a
 * source, and entry points that forward to a module loaded on demand. The first interrupt only
 * sets a shared flag, which other code has to poll through StopRequested. The open and list
 * functions share one lazily loaded module and fall back to a "built without" message when it
 * gives neither the function nor a problem text.
 */
#include "live.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>

#include "module.h"

namespace {

std::atomic<bool> stopRequested{false};

// The first Ctrl-C asks for an orderly stop. A second one finds the flag already set, restores the
// default action and raises the signal again, so a run that does not react can still be ended.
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
        // The parameter `inner` hides the member and has been moved from by now, so `this->` is
        // needed to reach the source.
        width = this->inner->width;
        height = this->inner->height;
    }
    ~SavingSource() override { std::fclose(file); }

    Read Next(Frame& frame) override {
        const Read got = inner->Next(frame);
        if (got != Read::Frame) {
            problem = inner->problem;
            // Buffered data may fail to reach the disk only at this flush, so a clean end becomes
            // a failure; a source that failed itself keeps its own problem text.
            if (std::fflush(file) != 0 && got == Read::End) return Fail();
            return got;
        }
        // Little-endian on disk: the swap, where there is one, is its own inverse.
        const size_t count = frame.Samples();
        ToHostOrder(frame.samples.data(), count, true);
        const size_t written = std::fwrite(frame.samples.data(), 2, count, file);
        // Swaps back even after a short write, because the caller goes on to use these samples in
        // host order.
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

namespace {

const char* const kNoGst = "this y16index was built without GStreamer (libgstreamer-plugins-base1.0-dev)";
const char* const kNoAravis = "this y16index was built without Aravis (libaravis-dev)";

// The live module, loaded the first time a live input is asked for.
const LiveModule* Live(std::string& problem) {
#if Y16INDEX_HAVE_GST || Y16INDEX_HAVE_ARAVIS
    // Loading is tried once. The text is kept in a static so that later calls after a failed load
    // report the same reason.
    static std::string loadProblem;
    static const LiveModule* const module = [] {
        void* entry = ModuleSymbol("live", "y16index_live", loadProblem);
        return entry ? reinterpret_cast<const LiveModule* (*)()>(entry)() : nullptr;
    }();
    if (!module) problem = loadProblem;
    return module;
#else
    (void)problem;
    return nullptr;
#endif
}

}  // namespace

std::unique_ptr<Source> OpenGstSource(const std::string& pipeline, uint64_t frames, std::string& problem) {
    const LiveModule* live = Live(problem);
    if (live && live->openGst) return live->openGst(pipeline, frames, problem);
    // Still empty when the module loaded but has no openGst, or when Live was built without either
    // library.
    if (problem.empty()) problem = kNoGst;
    return nullptr;
}

std::unique_ptr<Source> OpenCameraSource(const std::string& name, const std::string& id, uint64_t frames,
                                         double timeout, std::string& problem) {
    const LiveModule* live = Live(problem);
    if (live && live->openCamera) return live->openCamera(name, id, frames, timeout, problem);
    if (problem.empty()) problem = kNoAravis;
    return nullptr;
}

std::string ListCameras(std::FILE* out) {
    std::string problem;
    const LiveModule* live = Live(problem);
    if (live && live->listCameras) return live->listCameras(out);
    return problem.empty() ? kNoAravis : problem;
}
