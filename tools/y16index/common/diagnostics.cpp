#include "diagnostics.h"

#include <cstdio>

namespace y16tool {

void Diagnose(const std::string& name, const std::string& problem) {
    std::fflush(stdout);
    std::fprintf(stderr, "y16index: %s: %s\n", name.c_str(), problem.c_str());
}

void Diagnose(const std::string& problem) {
    std::fflush(stdout);
    std::fprintf(stderr, "y16index: %s\n", problem.c_str());
}

std::string ShownInputName(const std::string& name) { return name == "-" ? "<stdin>" : name; }

}  // namespace y16tool
