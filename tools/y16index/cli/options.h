// The command line of y16index: every option declared once, in a table from
// which both the parser and the usage text are made.
#ifndef Y16INDEX_TOOL_CLI_OPTIONS_H
#define Y16INDEX_TOOL_CLI_OPTIONS_H

#include <cstdint>
#include <string>
#include <vector>

#include "rect.h"
#include "source.h"
#include "text_output.h"
#include "verdict.h"

namespace y16tool {

// The exit statuses; an input or output that failed outweighs a frame that
// failed its limits.
enum ExitStatus : int {
    kAllPassed = 0,
    kInputOrOutputFailed = 1,
    kBadCommandLine = 2,
    kLimitFailed = 3
};

struct Options {
    std::vector<std::string> files;
    int32_t width = 0, height = 0;
    bool hasA = false, hasB = false;
    Rect a, b;
    Format format = Format::Table;
    unsigned jobs = 0;  // 0: one per core
    std::string report;
    int64_t reportFrame = 0;
    unsigned reportFrames = 3;  // whose pixels the report keeps: a page under 5 MB at 640x512
    uint64_t maxFrameBytes = kDefaultMaxFrameBytes;
    bool failFast = false;
    std::vector<Limit> limits;
    std::string label, junit, db;
    std::string station, operatorName;  // for the database's runs; station: the host by default
    std::string spool;                  // where rows wait for a server that is away
    bool requireDb = false;             // no testing while the database cannot be reached
    bool junitCasePerInput = false;     // --junit-cases file; else a testcase per frame
    bool help = false;
    bool version = false;
    // Live inputs, after the files: GStreamer pipelines, then GenICam cameras.
    std::vector<std::string> pipelines, cameras;
    bool listCameras = false;
    uint64_t frames = 0;     // per live input; 0: until it ends (a pipeline) or Ctrl-C
    std::string save;        // every frame of the one live input, appended as raw Y16
    double timeout = 5;      // seconds a camera may stay silent
    double wait = 0;         // seconds to wait for a camera or a first frame; 0: fail at once
    bool overwrite = false;  // --save may replace an existing file
    bool withFake = false;   // Aravis's in-process fake camera is listed and may be opened
    std::string serve;       // --serve ADDR:PORT: the live view and /metrics
    double serveLinger = 0;  // seconds the live view stays up after the run's end
    // Which options were given, by name ("--frames"), for the checks that
    // depend on another option.
    std::vector<std::string> given;
    bool Given(const char* name) const;
};

// Fills `options`; returns an empty string or the problem with the command line.
std::string ParseOptions(int argc, char** argv, Options& options);

// The --help text.
std::string Usage();

}  // namespace y16tool

#endif
