// y16index: evaluates Y16 frames from files with the GetIndexofY16 library.
#if defined(_WIN32)
#include <io.h>
#define isatty _isatty
#define STDERR_FILENO 2
#else
#include <unistd.h>
#endif

#include <chrono>
#include <cstdio>
#include <deque>
#include <new>
#include <string>
#include <vector>

#include "evaluate.h"
#include "options.h"
#include "output.h"
#include "report.h"
#include "sequence.h"

namespace {

void Complain(const std::string& file, const std::string& problem) {
    std::fprintf(stderr, "y16index: %s: %s\n", file == "-" ? "<stdin>" : file.c_str(), problem.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    const auto start = std::chrono::steady_clock::now();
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

    bool failed = false;
    std::deque<Sequence> inputs;  // stable addresses for the jobs
    std::vector<Job> jobs;
    std::vector<Row> rows;
    for (const std::string& file : options.files) {
        Sequence& input = inputs.emplace_back();
        std::string problem;
        try {
            problem = ReadInput(file, options.width, options.height, input);
        } catch (const std::bad_alloc&) {
            problem = "not enough memory to read it";
        }
        const Rect a = options.hasA ? options.a : DefaultA(input.width, input.height);
        const Rect b = options.hasB ? options.b : DefaultB(input.width, input.height);
        if (problem.empty()) problem = CheckRect("A", a, input.width, input.height);
        if (problem.empty()) problem = CheckRect("B", b, input.width, input.height);
        if (!problem.empty()) {
            Complain(file, problem);
            inputs.pop_back();
            failed = true;
            if (options.failFast) break;
            continue;
        }
        for (size_t i = 0; i < input.Frames(); ++i) {
            jobs.push_back(Job{input.Frame(i), input.width, input.height, a, b});
            rows.push_back(Row{file, i, IndexofY16{}});
        }
    }

    const std::vector<IndexofY16> figures = EvaluateAll(jobs, options.jobs, isatty(STDERR_FILENO) == 1, start);
    for (size_t i = 0; i < rows.size(); ++i) rows[i].figures = figures[i];
    if (!rows.empty()) WriteRows(stdout, options.format, rows);
    if (std::fflush(stdout) != 0) {
        std::fprintf(stderr, "y16index: cannot write the output\n");
        return 1;
    }

    if (!options.report.empty()) {
        if (rows.empty()) {
            Complain(options.report, "no frame to report");
            return 1;
        }
        if (options.reportFrame >= static_cast<int64_t>(rows.size())) {
            Complain(options.report, "--report-frame " + std::to_string(options.reportFrame) + " but only " +
                                         std::to_string(rows.size()) + " frames");
            return 1;
        }
        const size_t shown = static_cast<size_t>(options.reportFrame);
        const Job& job = jobs[shown];
        const std::string problem =
            WriteReport(options.report, rows, ShownFrame{job.frame, job.width, job.height, job.a, job.b, shown});
        if (!problem.empty()) {
            Complain(options.report, problem);
            return 1;
        }
    }
    return failed ? 1 : 0;
}
