// Every problem the tool reports goes to stderr through these, as
// "y16index: NAME: problem", after whatever stdout holds so far, so that a
// problem follows the lines written before it where both reach one terminal.
#ifndef Y16INDEX_TOOL_COMMON_DIAGNOSTICS_H
#define Y16INDEX_TOOL_COMMON_DIAGNOSTICS_H

#include <string>

namespace y16tool {

// `name` is an input, a file or a database as the user named it.
void Diagnose(const std::string& name, const std::string& problem);
// A problem of the whole run: "y16index: problem".
void Diagnose(const std::string& problem);

// An input's name as diagnostics show it: "-" is <stdin>.
std::string ShownInputName(const std::string& name);

}  // namespace y16tool

#endif
