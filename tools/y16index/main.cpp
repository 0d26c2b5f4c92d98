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
#include "trend.h"

namespace {

bool IsPipeOrTerminal(int fd) {
    struct stat info {};
    return isatty(fd) == 1 ||
           (fstat(fd, &info) == 0 && (S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode)));
}

// -1: every frame of the inputs; else what a live input was asked for (a
// camera's default is 1, a pipeline's 0: until it ends or is stopped).
int64_t FramesAsked(const y16tool::Options& options) {
    if (options.pipelines.empty() && options.cameras.empty()) return -1;
    if (options.Given("--frames")) return static_cast<int64_t>(options.frames);
    return options.cameras.empty() ? 0 : 1;
}

// Stopped by a signal before its end: 1, as a run that did not test what it
// was asked to.
int ExitStatusOf(const y16tool::RunOutcome& outcome) {
    using namespace y16tool;
    if (outcome.status != RunStatus::Complete) return kInputOrOutputFailed;
    return outcome.failed > 0 ? kLimitFailed : kAllPassed;
}

void Failed(y16tool::RunOutcome& outcome, const std::string& problem) {
    outcome.status = y16tool::RunStatus::Error;
    outcome.problems.push_back(y16tool::InputProblem{"", problem});
    outcome.exitStatus = ExitStatusOf(outcome);
}

void Finish(y16tool::Output& output, y16tool::RunOutcome& outcome) {
    const bool failedBefore = !output.Problem().empty();
    // One output out of memory still leaves the others to be finished.
    try {
        if (output.Finish(outcome) || failedBefore) return;
        Failed(outcome, output.Problem());
    } catch (const std::bad_alloc&) {
        const char* const problem = "not enough memory to finish an output";
        y16tool::Diagnose(problem);
        Failed(outcome, problem);
    }
}

}  // namespace

int main(int argc, char** argv) {
    using namespace y16tool;
    // A subcommand of its own, with its own options: trends across runs.
    if (argc > 1 && std::string(argv[1]) == "trend") return TrendMain(argc - 2, argv + 2);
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
        const std::string problem = ListCameras(stdout, options.withFake);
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

    StopOnSignals();
    std::vector<Output*> receivers;
    for (const auto& output : outputs.all) receivers.push_back(output.get());
    RunOutcome outcome = RunPipeline(inputs, SettingsFor(options), receivers);
    outcome.framesAsked = FramesAsked(options);
    // An output that failed already during the run is known to all.
    for (const auto& output : outputs.all)
        if (!output->Problem().empty()) Failed(outcome, output->Problem());
    outcome.exitStatus = ExitStatusOf(outcome);

    // In order, so that each output records how the run ended, failures of
    // the outputs before it included; the summary last, with the final word.
    for (const auto& output : outputs.all)
        if (output.get() != outputs.summary) Finish(*output, outcome);
    Finish(*outputs.summary, outcome);
    return outcome.exitStatus;
}
