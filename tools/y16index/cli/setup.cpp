/*
 * Turns parsed options into what a run works with: inputs, pipeline settings and outputs.
 * InputsFor opens no input itself; each Input carries a closure that yields a Source, or sets a
 * problem, when it is called later. Those closures hold copies of the option values they use, so
 * they do not depend on the Options object staying alive. OutputsFor puts the text output and the
 * verdict summary first, then adds the JUnit, database and report outputs whose options are not
 * empty.
 */
#include "setup.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <functional>

#include "junit.h"
#include "live.h"
#include "output_file.h"
#include "report.h"
#include "results_db.h"
#include "run_info.h"
#include "text_output.h"

namespace y16tool {

namespace {

// Gives -1 where no size can be told beforehand: for "-", for a path stat fails on, and for
// anything but a regular file, such as a FIFO.
int64_t FileBytes(const std::string& path) {
    struct stat info {};
    if (path == "-" || stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return -1;
    return static_cast<int64_t>(info.st_size);
}

}  // namespace

std::string OutputClash(const Options& options) {
    // A --db that names a server is no file of this machine's.
    const std::string dbFile = IsPostgresConnection(options.db) ? "" : options.db;
    // SameFileProblem skips empty paths, so options that were not given need no filtering here,
    // and a server's connection string, turned into "" above, drops out the same way.
    return SameFileProblem(options.files, {{"--report", options.report},
                                           {"--junit", options.junit},
                                           {"--save", options.save},
                                           {"--db", dbFile}});
}

std::vector<Input> InputsFor(const Options& options) {
    std::vector<Input> inputs;
    for (const std::string& file : options.files) {
        Input input;
        input.name = file;
        input.bytes = FileBytes(file);
        const int32_t width = options.width, height = options.height;
        input.open = [file, width, height](std::string& problem) {
            return OpenSource(file, width, height, problem);
        };
        inputs.push_back(std::move(input));
    }
    // Live inputs after the files; their frames are counted per input.
    const uint64_t pipelineFrames = options.frames,
                   cameraFrames = options.Given("--frames") ? options.frames : 1;
    const double timeout = options.timeout;
    const std::string save = options.save;
    auto addLive = [&](const std::string& name,
                       std::function<std::unique_ptr<Source>(std::string&)> open) {
        Input input;
        input.name = name;
        // Saving wraps the source only once there is one: a null source goes back as it is, with
        // whatever problem its opener set, and without a save path the source is handed on
        // unwrapped.
        input.open = [open, save](std::string& problem) -> std::unique_ptr<Source> {
            std::unique_ptr<Source> source = open(problem);
            return source && !save.empty() ? SaveFrames(std::move(source), save, problem)
                                           : std::move(source);
        };
        inputs.push_back(std::move(input));
    };
    for (const std::string& pipeline : options.pipelines)
        addLive("gst:" + pipeline, [pipeline, pipelineFrames](std::string& problem) {
            return OpenGstSource(pipeline, pipelineFrames, problem);
        });
    for (const std::string& id : options.cameras) {
        const std::string name = "camera:" + id;
        // Without --frames a camera gives 1 frame, while a pipeline gets the default 0 and runs
        // until it ends. Given() is what tells an explicit 0 from that default.
        addLive(name, [name, id, cameraFrames, timeout](std::string& problem) {
            return OpenCameraSource(name, id, cameraFrames, timeout, problem);
        });
    }
    if (!options.pipelines.empty() || !options.cameras.empty()) StopLiveOnInterrupt();
    return inputs;
}

PipelineSettings SettingsFor(const Options& options) {
    PipelineSettings settings;
    settings.jobs = options.jobs;
    settings.hasA = options.hasA;
    settings.hasB = options.hasB;
    settings.a = options.a;
    settings.b = options.b;
    settings.limits = options.limits;
    settings.failFast = options.failFast;
    settings.maxFrameBytes = options.maxFrameBytes;
    // Lines streaming to the same terminal are progress enough.
    settings.progress = isatty(STDERR_FILENO) == 1 && isatty(STDOUT_FILENO) != 1;
    return settings;
}

Outputs OutputsFor(const Options& options, const std::vector<std::string>& names,
                   const std::string& commandLine) {
    Outputs outputs;
    outputs.all.push_back(TextOutput(stdout, options.format, names, options.limits, options.label));
    auto summary = std::make_unique<VerdictSummary>(!options.limits.empty(), names);
    // Taken before the move below, which empties `summary`. The vector then owns the object, and
    // this pointer stays valid for as long as the vector holds it.
    outputs.summary = summary.get();
    outputs.all.push_back(std::move(summary));
    if (!options.junit.empty())
        outputs.all.push_back(JunitOutput(options.junit, options.limits, options.label, names));
    if (!options.db.empty())
        outputs.all.push_back(
            DatabaseOutput(options.db,
                           RunInfo{UtcTimestamp(), HostName(), kVersion, commandLine, options.label,
                                   LimitsText(options.limits)},
                           options.limits));
    if (!options.report.empty())
        outputs.all.push_back(ReportOutput(
            ReportSettings{options.report, static_cast<uint64_t>(options.reportFrame), names,
                           commandLine, options.limits, options.label, options.reportFrames}));
    return outputs;
}

}  // namespace y16tool
