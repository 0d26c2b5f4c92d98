// JUnit XML of a run: a testsuite per input, a testcase per frame (or per
// input), and one failure naming every limit that it failed; the form CI
// servers and test management tools read.
#ifndef Y16INDEX_TOOL_GATE_JUNIT_H
#define Y16INDEX_TOOL_GATE_JUNIT_H

#include <memory>
#include <string>
#include <vector>

#include "output.h"
#include "verdict.h"

namespace y16tool {

// `label` (may be empty) goes into each suite's properties, with how the run
// ended and each input's counts. `casePerInput`: one testcase per input
// instead of one per frame. A file that cannot be written is said at once;
// the run goes on without it.
std::unique_ptr<Output> JunitOutput(const std::string& path, const std::vector<Limit>& limits,
                                    const std::string& label, const std::vector<std::string>& names,
                                    bool casePerInput = false);

}  // namespace y16tool

#endif
