// Optional parts whose libraries are large (GStreamer and Aravis for live
// inputs, libpq for PostgreSQL) live in modules beside the tool, loaded when
// first used: a run without them does not pay for loading those libraries
// at every start.
#ifndef Y16INDEX_TOOL_COMMON_MODULE_H
#define Y16INDEX_TOOL_COMMON_MODULE_H

#include <string>

namespace y16tool {

// The address of `symbol` in the module `y16index-NAME.so`, looked for beside
// the program (a build folder) and in its installed folder; null with the
// problem set when it cannot be loaded. A module stays loaded.
void* ModuleSymbol(const char* name, const char* symbol, std::string& problem);

// How a module marks what it gives the program.
#define Y16INDEX_MODULE_ENTRY extern "C" __attribute__((visibility("default")))

}  // namespace y16tool

#endif
