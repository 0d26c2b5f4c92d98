/*
 * Forwards requests for live inputs to a module loaded at run time, and keeps the stop flag that
 * signals set. Each forwarder fetches the module's function table through Live and calls its entry
 * there; no table or a null entry becomes a problem text instead. The flag is raised by the
 * handler that StopOnSignals installs and polled by StopRequested and SleepUnlessStopped.
 */
#include "live.h"

#include <signal.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <thread>

#include "module.h"

namespace y16tool {

namespace {

std::atomic<bool> stopRequested{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set in a signal handler");

const int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

void OnStopSignal(int number) {
    // exchange returns the earlier value, so the first signal only sets the flag. A later one,
    // even of another kind, restores the default action first, or the raise would just come back
    // here.
    if (stopRequested.exchange(true)) {
        std::signal(number, SIG_DFL);
        std::raise(number);
    }
}

}  // namespace

void StopOnSignals() {
    for (const int number : kStopSignals) {
        // A signal ignored from the start (nohup) stays ignored.
        struct sigaction current {};
        if (sigaction(number, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) continue;
        std::signal(number, OnStopSignal);
    }
}

bool StopRequested() { return stopRequested.load(); }

void SleepUnlessStopped(double seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    // Sleeping in 10 ms slices lets a stop cut a long wait short; zero seconds returns at once.
    while (!StopRequested() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

namespace {

const char* const kNoGst =
    "this y16index was built without GStreamer (libgstreamer-plugins-base1.0-dev)";
const char* const kNoAravis = "this y16index was built without Aravis (libaravis-dev)";

// The live module, loaded the first time a live input is asked for.
const LiveModule* Live(std::string& problem) {
#if Y16INDEX_HAVE_GST || Y16INDEX_HAVE_ARAVIS
    // Static like the module pointer, so loading is tried once and later calls repeat the same
    // failure text.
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

std::unique_ptr<Source> OpenGstSource(const std::string& pipeline, const LiveSettings& settings,
                                      std::string& problem) {
    const LiveModule* live = Live(problem);
    if (live && live->openGst) return live->openGst(pipeline, settings, problem);
    // Still empty when the module loaded but its entry is null, or when neither library was built
    // in; a load failure's own text is kept.
    if (problem.empty()) problem = kNoGst;
    return nullptr;
}

std::unique_ptr<Source> OpenCameraSource(const std::string& name, const std::string& id,
                                         const LiveSettings& settings, std::string& problem) {
    const LiveModule* live = Live(problem);
    if (live && live->openCamera) return live->openCamera(name, id, settings, problem);
    if (problem.empty()) problem = kNoAravis;
    return nullptr;
}

std::string ListCameras(std::FILE* out, bool withFake) {
    std::string problem;
    const LiveModule* live = Live(problem);
    if (live && live->listCameras) return live->listCameras(out, withFake);
    return problem.empty() ? kNoAravis : problem;
}

}  // namespace y16tool
