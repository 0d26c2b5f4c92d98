// The production gate's outputs: a verdict summary per input on stderr, the
// JUnit XML file and the results database.
#ifndef Y16INDEX_TOOL_GATE_OUTPUTS_H
#define Y16INDEX_TOOL_GATE_OUTPUTS_H

#include <memory>
#include <string>
#include <vector>

#include "figure_limits.h"
#include "output.h"
#include "results_db.h"

// Counts the verdicts; with limits, writes "y16index: FILE: N frames, P passed,
// F failed" to stderr at the end of each input.
class VerdictSummary : public Output {
public:
    VerdictSummary(std::vector<Limit> limits, std::vector<std::string> names);
    void Add(const Row& row, const Frame& frame) override;
    void EndInput(size_t input, const std::string& problem) override;
    uint64_t Passed() const { return totalPassed_; }
    uint64_t Failed() const { return totalFailed_; }

private:
    std::vector<Limit> limits_;
    std::vector<std::string> names_;
    uint64_t frames_ = 0, passed_ = 0, totalPassed_ = 0, totalFailed_ = 0;
};

// Outputs that go on without their file or database once it fails: they say
// why on stderr at once, the figures still reach stdout, and the run's exit
// status is 1.
class FallibleOutput : public Output {
public:
    bool Failed() const { return failed_; }

protected:
    void Complain(const std::string& where, const std::string& problem);

private:
    bool failed_ = false;
};

std::unique_ptr<FallibleOutput> JunitOutput(const std::string& path, const std::vector<Limit>& limits,
                                            const std::string& label, const std::vector<std::string>& names);

// `target` is an SQLite file or a postgresql:// URI.
std::unique_ptr<FallibleOutput> DatabaseOutput(const std::string& target, const RunInfo& run,
                                               const std::vector<Limit>& limits);

// This machine's name, for the runs table and the JUnit suites.
std::string HostName();

#endif
