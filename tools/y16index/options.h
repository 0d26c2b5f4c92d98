// The command line of y16index.
#ifndef Y16INDEX_TOOL_OPTIONS_H
#define Y16INDEX_TOOL_OPTIONS_H

#include <cstdint>
#include <string>
#include <vector>

#include "figure_limits.h"
#include "rect.h"

enum class Format { Table, Json, Csv };

struct Options {
    std::vector<std::string> files;
    int32_t width = 0, height = 0;
    bool hasA = false, hasB = false;
    Rect a, b;
    Format format = Format::Table;
    unsigned jobs = 0;  // 0: one per core
    std::string report;
    int64_t reportFrame = 0;
    bool hasReportFrame = false;
    unsigned reportFrames = 8;  // whose pixels the report keeps
    bool hasReportFrames = false;
    bool failFast = false;
    std::vector<Limit> limits;
    std::string label, junit, db;
    bool help = false;
    bool version = false;
    // Live inputs, after the files: GStreamer pipelines, then GenICam cameras.
    std::vector<std::string> pipelines, cameras;
    bool listCameras = false;
    uint64_t frames = 0;  // per live input; 0: until it ends (a pipeline) or Ctrl-C
    bool hasFrames = false;
    std::string save;  // every frame of the one live input, appended as raw Y16
    double timeout = 5;  // seconds a camera may stay silent
};

// Fills `options`; returns an empty string or the problem with the command line.
std::string ParseOptions(int argc, char** argv, Options& options);

extern const char* const kUsage;
extern const char* const kVersion;  // the tool's version, the library's

#endif
