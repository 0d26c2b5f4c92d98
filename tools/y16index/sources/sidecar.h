// The sidecar of a raw recording: FILE.raw.json, written by --save beside
// the frames, says what the raw bytes alone cannot (the frame size, the pixel
// format, the frames, the camera), so that the file reader needs no --width
// and --height and refuses ones that contradict it.
#ifndef Y16INDEX_TOOL_SOURCES_SIDECAR_H
#define Y16INDEX_TOOL_SOURCES_SIDECAR_H

#include <cstdint>
#include <string>

#include "source.h"

namespace y16tool {

struct Sidecar {
    int32_t width = 0, height = 0;
    uint64_t frames = 0;
    DeviceInfo camera;  // empty for a pipeline's frames
};

// A sidecar is read up to this size: a few hundred bytes is all one holds.
constexpr size_t kMaxSidecarBytes = 4096;

std::string SidecarPath(const std::string& rawPath);

// The sidecar's JSON text, one line.
std::string SidecarText(const Sidecar& sidecar);

// Parses a sidecar's text strictly (one object of the fields SidecarText
// writes, nothing else); "" or the problem, which names the file as `shown`.
std::string ParseSidecar(const std::string& text, const std::string& shown, Sidecar& sidecar);

// For the raw reader: where `rawPath` has a sidecar, sets `width` and
// `height` from it when both are 0, and otherwise checks them against it,
// and checks `fileBytes` (-1: not known) against its frames. False with the
// problem for a sidecar that cannot be read or trusted, or that contradicts
// them.
bool ApplySidecar(const std::string& rawPath, int64_t fileBytes, int32_t& width, int32_t& height,
                  std::string& problem);

}  // namespace y16tool

#endif
