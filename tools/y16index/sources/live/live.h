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

// `pipeline` must give GRAY16_LE video; a caps filter and a sink are added to
// it. Stops after `frames` frames (0: when the pipeline ends).
std::unique_ptr<Source> OpenGstSource(const std::string& pipeline, uint64_t frames,
                                      std::string& problem);

// `id` as Aravis lists it, or a GigE Vision camera's address. The camera is
// set to Mono16 and its own width and height. Damaged frames are reported on
// stderr under `name` and skipped; a camera silent for `timeout` seconds ends
// the input as failed.
std::unique_ptr<Source> OpenCameraSource(const std::string& name, const std::string& id,
                                         uint64_t frames, double timeout, std::string& problem);

// Writes the cameras Aravis finds, one a line; returns the problem or "".
std::string ListCameras(std::FILE* out);

// `source` that also writes each frame it gives, little-endian, to `path`.
std::unique_ptr<Source> SaveFrames(std::unique_ptr<Source> source, const std::string& path,
                                   std::string& problem);

// What the live module (y16index-live.so, module.h) gives the program: the
// functions above, null where the module was built without their library.
struct LiveModule {
    std::unique_ptr<Source> (*openGst)(const std::string& pipeline, uint64_t frames,
                                       std::string& problem);
    std::unique_ptr<Source> (*openCamera)(const std::string& name, const std::string& id,
                                          uint64_t frames, double timeout, std::string& problem);
    std::string (*listCameras)(std::FILE* out);
};

// After the first Ctrl-C, live sources end as if their input had ended, so
// that every output is still written; a second one ends the program.
void StopLiveOnInterrupt();
bool StopRequested();

}  // namespace y16tool

#endif
