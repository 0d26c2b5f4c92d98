// y16index: evaluates Y16 frames from files, pipes and live inputs with the
// GetIndexofY16 library, streaming: each frame's line is written as soon as
// it is done. This file only wires the stages together.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "diagnostics.h"
#include "live.h"
#include "options.h"
#include "pipeline.h"
#include "run_info.h"
#include "setup.h"

namespace {

bool IsPipeOrTerminal(int fd) {
    struct stat info {};
    return isatty(fd) == 1 ||
           (fstat(fd, &info) == 0 && (S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode)));
}

}  // namespace

int main(int argc, char** argv) {
    using namespace y16tool;
    Options options;
    const std::string usageProblem = ParseOptions(argc, argv, options);
    if (!usageProblem.empty()) {
        Diagnose(usageProblem + " (try --help)");
        return kBadCommandLine;
    }
    if (options.help) {
        std::fputs(Usage().c_str(), stdout);
        return kAllPassed;
    }
    if (options.version) {
        std::printf("y16index %s\n", kVersion);
        return kAllPassed;
    }
    if (options.listCameras) {
        const std::string problem = ListCameras(stdout);
        if (problem.empty()) return kAllPassed;
        Diagnose(problem);
        return kInputOrOutputFailed;
    }

    // Before anything is read or written. A bad command line (2): the same
    // run would fail again.
    const std::string clash = OutputClash(options);
    if (!clash.empty()) {
        Diagnose(clash);
        return kBadCommandLine;
    }

    // A reader at the other end of a pipe, or at a terminal, sees each line
    // as soon as it is written; a file gets large writes.
    if (IsPipeOrTerminal(STDOUT_FILENO)) std::setvbuf(stdout, nullptr, _IOLBF, 1 << 16);
    else std::setvbuf(stdout, nullptr, _IOFBF, 1 << 20);

    const std::vector<Input> inputs = InputsFor(options);
    std::vector<std::string> names;
    for (const Input& input : inputs) names.push_back(input.name);
    Outputs outputs = OutputsFor(options, names, CommandLineText(argc, argv));

    std::vector<Output*> receivers;
    for (const auto& output : outputs.all) receivers.push_back(output.get());
    bool ok = RunPipeline(inputs, SettingsFor(options), receivers);
    for (const auto& output : outputs.all) {
        // One output out of memory still leaves the others to be finished.
        try {
            ok = output->Finish() && ok;
        } catch (const std::bad_alloc&) {
            Diagnose("not enough memory to finish an output");
            ok = false;
        }
    }

    if (!ok) return kInputOrOutputFailed;
    return outputs.summary->FailedFrames() > 0 ? kLimitFailed : kAllPassed;
}
