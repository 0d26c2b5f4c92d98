// y16index: evaluates Y16 frames from files and pipes with the GetIndexofY16
// library, streaming: each frame's line is written as soon as it is done.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "live.h"
#include "options.h"
#include "gate_outputs.h"
#include "output.h"
#include "pipeline.h"
#include "report.h"
#include "results_db.h"
#include "source.h"

namespace {

void Complain(const std::string& file, const std::string& problem) {
    std::fprintf(stderr, "y16index: %s: %s\n", file.c_str(), problem.c_str());
}

bool IsPipeOrTerminal(int fd) {
    struct stat info {};
    return isatty(fd) == 1 || (fstat(fd, &info) == 0 && (S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode)));
}

int64_t FileBytes(const std::string& path) {
    struct stat info {};
    if (path == "-" || stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return -1;
    return static_cast<int64_t>(info.st_size);
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    const std::string usageProblem = ParseOptions(argc, argv, options);
    if (!usageProblem.empty()) {
        std::fprintf(stderr, "y16index: %s (try --help)\n", usageProblem.c_str());
        return 2;
    }
    if (options.help) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (options.version) {
        std::printf("y16index %s\n", kVersion);
        return 0;
    }
    if (options.listCameras) {
        const std::string problem = ListCameras(stdout);
        if (problem.empty()) return 0;
        std::fprintf(stderr, "y16index: %s\n", problem.c_str());
        return 1;
    }

    // A reader at the other end of a pipe, or at a terminal, sees each line
    // as soon as it is written; a file gets large writes.
    if (IsPipeOrTerminal(STDOUT_FILENO)) std::setvbuf(stdout, nullptr, _IOLBF, 1 << 16);
    else std::setvbuf(stdout, nullptr, _IOFBF, 1 << 20);

    std::vector<RunInput> inputs;
    for (const std::string& file : options.files) {
        RunInput input;
        input.name = file;
        input.bytes = FileBytes(file);
        const int32_t width = options.width, height = options.height;
        input.open = [file, width, height](std::string& problem) { return OpenSource(file, width, height, problem); };
        inputs.push_back(std::move(input));
    }
    // Live inputs after the files; their frames are counted per input.
    const uint64_t pipelineFrames = options.frames, cameraFrames = options.hasFrames ? options.frames : 1;
    const double timeout = options.timeout;
    const std::string save = options.save;
    auto addLive = [&](const std::string& name, std::function<std::unique_ptr<Source>(std::string&)> open) {
        RunInput input;
        input.name = name;
        input.open = [open, save](std::string& problem) -> std::unique_ptr<Source> {
            std::unique_ptr<Source> source = open(problem);
            return source && !save.empty() ? SaveFrames(std::move(source), save, problem) : std::move(source);
        };
        inputs.push_back(std::move(input));
    };
    for (const std::string& pipeline : options.pipelines)
        addLive("gst:" + pipeline, [pipeline, pipelineFrames](std::string& problem) {
            return OpenGstSource(pipeline, pipelineFrames, problem);
        });
    for (const std::string& id : options.cameras) {
        const std::string name = "camera:" + id;
        addLive(name, [name, id, cameraFrames, timeout](std::string& problem) {
            return OpenCameraSource(name, id, cameraFrames, timeout, problem);
        });
    }
    if (!options.pipelines.empty() || !options.cameras.empty()) StopLiveOnInterrupt();
    std::vector<std::string> names;
    for (const RunInput& input : inputs) names.push_back(input.name);

    // Passwords never reach the report or the database.
    const std::string commandLine = CommandLineText(argc, argv);
    std::unique_ptr<Output> text = TextOutput(stdout, options.format, names, options.limits, options.label);
    VerdictSummary summary(options.limits, names);
    std::vector<Output*> outputs = {text.get(), &summary};
    std::vector<std::unique_ptr<FallibleOutput>> gate;
    if (!options.junit.empty()) gate.push_back(JunitOutput(options.junit, options.limits, options.label, names));
    if (!options.db.empty())
        gate.push_back(DatabaseOutput(options.db,
                                      RunInfo{UtcTimestamp(), HostName(), kVersion, commandLine, options.label,
                                              LimitsText(options.limits)},
                                      options.limits));
    for (const auto& output : gate) outputs.push_back(output.get());
    std::unique_ptr<Output> report;
    if (!options.report.empty()) {
        report = ReportOutput(ReportSettings{options.report, static_cast<uint64_t>(options.reportFrame), names,
                                             commandLine, options.limits, options.label,
                                             options.reportFrames});
        outputs.push_back(report.get());
    }

    PipelineSettings settings;
    settings.jobs = options.jobs;
    settings.hasA = options.hasA;
    settings.hasB = options.hasB;
    settings.a = options.a;
    settings.b = options.b;
    settings.failFast = options.failFast;
    // Lines streaming to the same terminal are progress enough.
    settings.progress = isatty(STDERR_FILENO) == 1 && isatty(STDOUT_FILENO) != 1;
    bool ok = RunPipeline(inputs, settings, outputs);

    const std::string written = text->Finish();
    if (!written.empty()) {
        std::fprintf(stderr, "y16index: %s\n", written.c_str());
        ok = false;
    }
    for (const auto& output : gate) {
        output->Finish();
        if (output->Failed()) ok = false;
    }
    if (report) {
        const std::string problem = report->Finish();
        if (!problem.empty()) {
            Complain(options.report, problem);
            ok = false;
        }
    }
    // An input or an output that failed outweighs a frame that failed its limits.
    if (!ok) return 1;
    return summary.Failed() > 0 ? 3 : 0;
}
