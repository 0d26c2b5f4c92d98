/*
 * Supplies the wording of a run's end and the failure state shared by outputs, where the first
 * problem is both printed and kept for the run's record.
 */
#include "output.h"

#include "diagnostics.h"
#include "text.h"

namespace y16tool {

const char* RunStatusName(RunStatus status) {
    switch (status) {
        case RunStatus::Complete: return "complete";
        case RunStatus::Error: return "error";
        case RunStatus::Stopped: return "stopped";
        case RunStatus::Incomplete: break;
    }
    return "incomplete";
}

std::string OutcomeText(const RunOutcome& outcome, bool judged) {
    std::string text = std::string(RunStatusName(outcome.status)) + ": ";
    // Both -1 and 0 mean no fixed number was asked for, so only a positive count gives "3 of 9
    // frames".
    if (outcome.framesAsked > 0)
        text += std::to_string(outcome.evaluated) + " of " +
                CountOf(static_cast<uint64_t>(outcome.framesAsked), "frame");
    else text += CountOf(outcome.evaluated, "frame");
    if (judged)
        text += ", " + std::to_string(outcome.evaluated - outcome.failed) + " passed, " +
                std::to_string(outcome.failed) + " failed";
    return text + ", " + std::to_string(outcome.damaged) + " damaged, " +
           std::to_string(outcome.lost) + " lost (exit status " +
           std::to_string(outcome.exitStatus) + ")";
}

void Output::Fail(const std::string& where, const std::string& problem) {
    // Later failures are often consequences of the first, so they neither print nor replace the
    // stored problem.
    if (failed_) return;
    failed_ = true;
    problem_ = problem;
    if (where.empty()) Diagnose(problem);
    else Diagnose(where, problem);
}

}  // namespace y16tool
