// Live inputs: frames straight from a GStreamer pipeline or a GenICam camera,
// read as they come, each one more kind of Source.
#ifndef Y16INDEX_TOOL_SOURCES_LIVE_H
#define Y16INDEX_TOOL_SOURCES_LIVE_H

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "source.h"

namespace y16tool {

// Set by CMake where GStreamer and Aravis were found.
#ifndef Y16INDEX_HAVE_GST
#  define Y16INDEX_HAVE_GST 0
#endif
#ifndef Y16INDEX_HAVE_ARAVIS
#  define Y16INDEX_HAVE_ARAVIS 0
#endif

// How a live input is opened and read.
struct LiveSettings {
    uint64_t frames = 0;    // stop after this many (0: when it ends, or Ctrl-C)
    double timeout = 5;     // seconds a camera may send no whole frame
    double wait = 0;        // seconds to wait for a camera or a first frame; 0: fail at once
    bool withFake = false;  // Aravis's in-process fake camera may be listed and opened
};

// `pipeline` must give GRAY16_LE video; a caps filter and a sink are added to
// it. Another format is refused naming it, and a partial last frame that a
// raw parser drops is reported as the file reader reports one.
std::unique_ptr<Source> OpenGstSource(const std::string& pipeline, const LiveSettings& settings,
                                      std::string& problem);

// `id` as Aravis lists it, or a GigE Vision camera's address. The camera is
// set to Mono16 and its own width and height; what it says of itself fills
// `device` and is shown on stderr with its frame size. Damaged frames are
// reported on stderr under `name` and skipped; a camera that sends no whole
// frame for `timeout` seconds ends the input as failed.
std::unique_ptr<Source> OpenCameraSource(const std::string& name, const std::string& id,
                                         const LiveSettings& settings, std::string& problem);

// Writes the cameras Aravis finds, one a line; returns the problem or "".
std::string ListCameras(std::FILE* out, bool withFake);

// `source` that also writes each frame it gives, little-endian, to `path`,
// and at its end the sidecar `path`.json (sidecar.h). An existing `path` is
// refused unless `overwrite`; then it is replaced through a temporary file.
std::unique_ptr<Source> SaveFrames(std::unique_ptr<Source> source, const std::string& path,
                                   bool overwrite, std::string& problem);
// Why --save `path` is refused before its input is opened, or "".
std::string SaveRefused(const std::string& path, bool overwrite);

// What the live module (y16index-live.so, module.h) gives the program: the
// functions above, null where the module was built without their library.
struct LiveModule {
    std::unique_ptr<Source> (*openGst)(const std::string& pipeline, const LiveSettings& settings,
                                       std::string& problem);
    std::unique_ptr<Source> (*openCamera)(const std::string& name, const std::string& id,
                                          const LiveSettings& settings, std::string& problem);
    std::string (*listCameras)(std::FILE* out, bool withFake);
};

// After the first SIGINT (Ctrl-C), SIGTERM or SIGHUP the run stops reading
// (live sources end as if their input had ended) so that every output is
// still written; a second one ends the program at once, by that signal.
void StopOnSignals();
bool StopRequested();

// Sleeps `seconds`, or less once Ctrl-C is pressed; for the waits of --wait.
void SleepUnlessStopped(double seconds);

}  // namespace y16tool

#endif
