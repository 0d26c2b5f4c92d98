// y16index: evaluates Y16 frames from files and pipes with the GetIndexofY16
// library, streaming: each frame's line is written as soon as it is done.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "options.h"
#include "output.h"
#include "pipeline.h"
#include "report.h"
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

// The command line as a shell would take it back, for the report.
std::string CommandLine(int argc, char** argv) {
    std::string line;
    for (int i = 0; i < argc; ++i) {
        const std::string arg = argv[i];
        if (i > 0) line += ' ';
        if (!arg.empty() && arg.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"
                                                  "-_./=,:+@%") == std::string::npos) {
            line += arg;
            continue;
        }
        line += '\'';
        for (const char c : arg) line += c == '\'' ? std::string("'\\''") : std::string(1, c);
        line += '\'';
    }
    return line;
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

    // A reader at the other end of a pipe, or at a terminal, sees each line
    // as soon as it is written; a file gets large writes.
    if (IsPipeOrTerminal(STDOUT_FILENO)) std::setvbuf(stdout, nullptr, _IOLBF, 1 << 16);
    else std::setvbuf(stdout, nullptr, _IOFBF, 1 << 20);

    std::vector<InputSpec> inputs;
    for (const std::string& file : options.files) {
        InputSpec input;
        input.name = file;
        input.bytes = FileBytes(file);
        const int32_t width = options.width, height = options.height;
        input.open = [file, width, height](std::string& problem) { return OpenSource(file, width, height, problem); };
        inputs.push_back(std::move(input));
    }
    std::vector<std::string> names = options.files;

    std::vector<std::unique_ptr<Output>> owned;
    owned.push_back(TextOutput(stdout, options.format, names));
    if (!options.report.empty())
        owned.push_back(ReportOutput(ReportSettings{options.report, static_cast<uint64_t>(options.reportFrame), names,
                                                    CommandLine(argc, argv)}));
    std::vector<Output*> outputs;
    for (const auto& output : owned) outputs.push_back(output.get());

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

    const std::string written = outputs[0]->Finish();
    if (!written.empty()) {
        std::fprintf(stderr, "y16index: %s\n", written.c_str());
        ok = false;
    }
    if (!options.report.empty()) {
        const std::string problem = outputs[1]->Finish();
        if (!problem.empty()) {
            Complain(options.report, problem);
            ok = false;
        }
    }
    return ok ? 0 : 1;
}
