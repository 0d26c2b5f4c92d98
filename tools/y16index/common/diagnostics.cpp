#include "diagnostics.h"

#include <cstdio>

#include "text.h"

namespace y16tool {

void Diagnose(const std::string& name, const std::string& problem) {
    std::fflush(stdout);
    // Names and echoed lines come from files and the command line: shown escaped, never raw.
    std::fprintf(stderr, "y16index: %s: %s\n", TerminalText(name).c_str(),
                 TerminalText(problem).c_str());
}

void Diagnose(const std::string& problem) {
    std::fflush(stdout);
    std::fprintf(stderr, "y16index: %s\n", TerminalText(problem).c_str());
}

std::string ShownInputName(const std::string& name) { return name == "-" ? "<stdin>" : name; }

}  // namespace y16tool
