// What a command line asks for, built: the inputs of the run, its pipeline
// and its outputs.
#ifndef Y16INDEX_TOOL_CLI_SETUP_H
#define Y16INDEX_TOOL_CLI_SETUP_H

#include <memory>
#include <string>
#include <vector>

#include "options.h"
#include "output.h"
#include "pipeline.h"
#include "summary.h"

namespace y16tool {

// Why an output would replace an input or another output, or "".
std::string OutputClash(const Options& options);

// The files in order, then the GStreamer pipelines, then the cameras.
std::vector<Input> InputsFor(const Options& options);

struct Outputs {
    // In the order they get each row and finish; the database last.
    std::vector<std::unique_ptr<Output>> all;
    VerdictSummary* summary = nullptr;  // one of them
};

PipelineSettings SettingsFor(const Options& options);

// `commandLine` as the report and the database state it (no passwords).
Outputs OutputsFor(const Options& options, const std::vector<std::string>& names,
                   const std::string& commandLine);

}  // namespace y16tool

#endif
