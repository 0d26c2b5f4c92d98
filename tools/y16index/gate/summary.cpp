#include "summary.h"

#include <cstdio>

#include "diagnostics.h"
#include "text.h"

namespace y16tool {

namespace {

std::string RunSummaryJson(const RunOutcome& outcome, bool judged) {
    auto count = [](const char* name, uint64_t value) {
        return std::string(",\"") + name + "\":" + std::to_string(value);
    };
    std::string text = std::string("{\"status\":\"") + RunStatusName(outcome.status) +
                       "\",\"exitStatus\":" + std::to_string(outcome.exitStatus) +
                       ",\"framesAsked\":" + std::to_string(outcome.framesAsked) +
                       count("evaluated", outcome.evaluated);
    if (judged)
        text +=
            count("passed", outcome.evaluated - outcome.failed) + count("failed", outcome.failed);
    text += count("damaged", outcome.damaged) + count("lost", outcome.lost) + ",\"problems\":[";
    for (size_t i = 0; i < outcome.problems.size(); ++i)
        text += std::string(i ? "," : "") + "{\"input\":" + JsonString(outcome.problems[i].input) +
                ",\"message\":" + JsonString(outcome.problems[i].message) + "}";
    return text + "]}";
}

}  // namespace

VerdictSummary::VerdictSummary(bool judged, std::vector<std::string> names, bool json, bool live)
    : judged_(judged), json_(json), live_(live), names_(std::move(names)) {}

void VerdictSummary::Add(const Row& row, const FrameView&) {
    ++frames_;
    if (row.verdict.Passed()) ++passed_;
}

void VerdictSummary::EndInput(size_t inputIndex, const std::string&) {
    const uint64_t failed = frames_ - passed_;
    totalFailed_ += failed;
    if (judged_)
        Diagnose(ShownInputName(names_[inputIndex]), CountOf(frames_, "frame") + ", " +
                                                         std::to_string(passed_) + " passed, " +
                                                         std::to_string(failed) + " failed");
    frames_ = passed_ = 0;
}

bool VerdictSummary::Finish(const RunOutcome& outcome) {
    // Said after a live input or a signal; a gate's run over files in JSON
    // gets its record too. Otherwise stderr stays as it always was.
    const bool worthSaying = live_ || outcome.status == RunStatus::Stopped || (json_ && judged_);
    if (!worthSaying) return true;
    if (json_) std::fprintf(stderr, "%s\n", RunSummaryJson(outcome, judged_).c_str());
    else Diagnose("run " + OutcomeText(outcome, judged_));
    return true;
}

}  // namespace y16tool
