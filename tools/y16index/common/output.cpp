/*
 * Reports only an output's first failure; later ones are dropped without a message.
 */
#include "output.h"

#include "diagnostics.h"

namespace y16tool {

void Output::Fail(const std::string& where, const std::string& problem) {
    if (failed_) return;
    failed_ = true;
    if (where.empty()) Diagnose(problem);
    else Diagnose(where, problem);
}

}  // namespace y16tool
