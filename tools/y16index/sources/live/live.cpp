/*
 * Forwards requests for live inputs to a module that is loaded on first use, and turns Ctrl-C into
 * a flag that can be polled. The three forwarders take the same function table from Live and call
 * through it; where the table or the wanted entry is null, they report a problem instead. The
 * handler and StopRequested share one atomic flag.
 */
#include "live.h"

#include <atomic>
#include <csignal>

#include "module.h"

namespace y16tool {

namespace {

std::atomic<bool> stopRequested{false};

void OnInterrupt(int) {
    // exchange sets the flag and returns its old value, so the first signal only marks it; a
    // second restores the default action and raises SIGINT again, which ends the process.
    if (stopRequested.exchange(true)) {
        std::signal(SIGINT, SIG_DFL);
        std::raise(SIGINT);
    }
}

}  // namespace

void StopLiveOnInterrupt() { std::signal(SIGINT, OnInterrupt); }

bool StopRequested() { return stopRequested.load(); }

namespace {

const char* const kNoGst =
    "this y16index was built without GStreamer (libgstreamer-plugins-base1.0-dev)";
const char* const kNoAravis = "this y16index was built without Aravis (libaravis-dev)";

// The live module, loaded the first time a live input is asked for.
const LiveModule* Live(std::string& problem) {
#if Y16INDEX_HAVE_GST || Y16INDEX_HAVE_ARAVIS
    static std::string loadProblem;
    // Runs once, so a failed load is not retried; loadProblem keeps the reason for later calls.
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

std::unique_ptr<Source> OpenGstSource(const std::string& pipeline, uint64_t frames,
                                      std::string& problem) {
    const LiveModule* live = Live(problem);
    if (live && live->openGst) return live->openGst(pipeline, frames, problem);
    if (problem.empty()) problem = kNoGst;
    return nullptr;
}

std::unique_ptr<Source> OpenCameraSource(const std::string& name, const std::string& id,
                                         uint64_t frames, double timeout, std::string& problem) {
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

}  // namespace y16tool
