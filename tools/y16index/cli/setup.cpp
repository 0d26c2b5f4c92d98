/*
 * Turns parsed options into the parts of a run: inputs, pipeline settings and outputs. Inputs are
 * only described here, each carrying a closure that opens it when called, while outputs are built
 * at once. An unusable live view address or a refused database ends the process inside OutputsFor,
 * so its caller has no failure to handle. OutputClash instead returns its finding as text and
 * leaves the decision to the caller.
 */
#include "setup.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>

#include "diagnostics.h"
#include "junit.h"
#include "live.h"
#include "output_file.h"
#include "report.h"
#include "results_db.h"
#include "run_info.h"
#include "text_output.h"
#include "serve.h"

namespace y16tool {

namespace {

// Gives -1 where no size can be told: standard input, a path that stat fails on, and anything but
// a regular file, such as a named pipe. A missing file is not reported here; that is left to the
// opening of the input.
int64_t FileBytes(const std::string& path) {
    struct stat info {};
    if (path == "-" || stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return -1;
    return static_cast<int64_t>(info.st_size);
}

// The live view, listening already, so that an address in use is said before
// anything is read or written (exit 2); null without --serve.
std::unique_ptr<Output> ServeOutputFor(const Options& options,
                                       const std::vector<std::string>& names,
                                       const std::string& commandLine) {
    if (options.serve.empty()) return nullptr;
    ServeSettings settings;
    // One string carries either failure: a bad address skips ServeOutput, and otherwise
    // ServeOutput is handed the same string for its own reason.
    std::string problem = ParseServeAddress(options.serve, settings.address), url;
    settings.lingerSeconds = options.serveLinger;
    settings.run = ServeRun{options.label, commandLine, names, options.limits};
    std::unique_ptr<Output> output =
        problem.empty() ? ServeOutput(settings, url, problem) : nullptr;
    if (!output) {
        Diagnose(problem);
        std::exit(kBadCommandLine);
    }
    // The text relies on the URL ending in a slash, since "metrics" is appended to it directly.
    Diagnose("live view at " + url + ", metrics at " + url + "metrics");
    return output;
}

}  // namespace

std::string OutputClash(const Options& options) {
    // A --db that names a server is no file of this machine's.
    const std::string dbFile = IsPostgresConnection(options.db) ? "" : options.db;
    // A report also has a CSV whose path is derived from its name, so the user can hit an input
    // with a file they never typed; it is compared like the named ones.
    const std::string reportCsv = options.report.empty() ? "" : ReportCsvPath(options.report);
    return SameFileProblem(options.files, {{"--report", options.report},
                                           {"--report's CSV", reportCsv},
                                           {"--junit", options.junit},
                                           {"--save", options.save},
                                           {"--db", dbFile}});
}

std::vector<Input> InputsFor(const Options& options) {
    std::vector<Input> inputs;
    for (const std::string& file : options.files) {
        Input input;
        input.name = file;
        input.kind = file == "-" ? "stdin" : "file";
        input.bytes = FileBytes(file);
        const int32_t width = options.width, height = options.height;
        // Captures copies, not the loop's variable or the options, because the closure is called
        // after this function has returned.
        input.open = [file, width, height](std::string& problem) {
            return OpenSource(file, width, height, problem);
        };
        inputs.push_back(std::move(input));
    }
    // Live inputs after the files; their frames are counted per input.
    LiveSettings pipelineSettings;
    pipelineSettings.frames = options.frames;
    pipelineSettings.wait = options.wait;
    LiveSettings cameraSettings = pipelineSettings;
    // Zero is both the default and a valid request, so the value alone cannot tell them apart.
    // Without --frames a camera gives 1 frame while a pipeline keeps 0 and runs until it ends; an
    // explicit --frames 0 leaves the camera running until stopped too.
    cameraSettings.frames = options.Given("--frames") ? options.frames : 1;
    cameraSettings.timeout = options.timeout;
    cameraSettings.withFake = options.withFake;
    const std::string save = options.save;
    const bool overwrite = options.overwrite;
    // This lambda may capture by reference since it is used only within this function; the closure
    // it stores in the input holds its own copies.
    auto addLive = [&](const std::string& name, const char* kind, uint64_t frames,
                       std::function<std::unique_ptr<Source>(std::string&)> open) {
        Input input;
        input.name = name;
        input.kind = kind;
        input.framesAsked = static_cast<int64_t>(frames);
        input.open = [open, save, overwrite](std::string& problem) -> std::unique_ptr<Source> {
            // A refused save file is found before the source is opened, so no camera or pipeline
            // is started for frames that could not be kept.
            problem = save.empty() ? "" : SaveRefused(save, overwrite);
            if (!problem.empty()) return nullptr;
            std::unique_ptr<Source> source = open(problem);
            // A source that failed to open is null and is returned as it is, with the problem that
            // `open` set; only an opened one is wrapped for saving.
            return source && !save.empty() ? SaveFrames(std::move(source), save, overwrite, problem)
                                           : std::move(source);
        };
        inputs.push_back(std::move(input));
    };
    for (const std::string& pipeline : options.pipelines)
        addLive("gst:" + pipeline, "pipeline", pipelineSettings.frames,
                [pipeline, pipelineSettings](std::string& problem) {
                    return OpenGstSource(pipeline, pipelineSettings, problem);
                });
    for (const std::string& id : options.cameras) {
        const std::string name = "camera:" + id;
        addLive(name, "camera", cameraSettings.frames,
                [name, id, cameraSettings](std::string& problem) {
                    return OpenCameraSource(name, id, cameraSettings, problem);
                });
    }
    return inputs;
}

// Progress is on for a run such as "y16index f.raw > out.txt" at a terminal, and off once stderr
// is redirected as well.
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
    // Opened before the database but added to the list after the files' outputs: the order of
    // opening serves early failure, the order in the list decides who gets each row first.
    std::unique_ptr<Output> live = ServeOutputFor(options, names, commandLine);
    // The database first: a required one that cannot be reached ends the run
    // before any other output is opened, and before the first frame.
    std::unique_ptr<Output> database;
    if (!options.db.empty()) {
        RunInfo run;
        run.started = UtcTimestamp();
        run.host = HostName();
        run.toolVersion = kVersion;
        run.commandLine = commandLine;
        run.label = options.label;
        run.limits = LimitsText(options.limits);
        run.uid = NewRunUid();
        // Falls back on run.host, which must therefore be filled in before this line.
        run.station = options.station.empty() ? run.host : options.station;
        run.operatorName = options.operatorName;
        const DatabaseSettings settings{
            options.db, options.spool.empty() ? DefaultSpoolFolder() : options.spool,
            options.requireDb};
        std::string refusal;
        database = DatabaseOutput(settings, run, options.limits, refusal);
        if (!database) {
            Diagnose(refusal + "; --require-db: nothing tested");
            std::exit(kInputOrOutputFailed);
        }
    }
    outputs.all.push_back(TextOutput(stdout, options.format, names, options.limits, options.label));
    auto summary = std::make_unique<VerdictSummary>(
        !options.limits.empty(), names, options.format == Format::Json,
        !options.pipelines.empty() || !options.cameras.empty());
    // The plain pointer is taken before ownership moves into the list. It stays valid when the
    // list grows or is moved, as only the unique_ptr changes place, but not beyond the life of
    // outputs.all.
    outputs.summary = summary.get();
    outputs.all.push_back(std::move(summary));
    if (!options.junit.empty())
        outputs.all.push_back(JunitOutput(options.junit, options.limits, options.label, names,
                                          options.junitCasePerInput));
    if (!options.report.empty())
        outputs.all.push_back(ReportOutput(
            ReportSettings{options.report, static_cast<uint64_t>(options.reportFrame), names,
                           commandLine, options.limits, options.label, options.reportFrames}));
    if (live) outputs.all.push_back(std::move(live));
    // Last, so that it records how the run ended once every other output is written.
    if (database) outputs.all.push_back(std::move(database));
    return outputs;
}

}  // namespace y16tool
