// What the report's page shares with the tool's live view (serve/): its
// stylesheet, the library's WebAssembly module, and the script policy's name
// for a script by its hash.
#ifndef Y16INDEX_TOOL_REPORT_LOOK_H
#define Y16INDEX_TOOL_REPORT_LOOK_H

#include <string>
#include <vector>

#include "verdict.h"

namespace y16tool {

const char* ReportStyle();

// The module's bytes in base64, as the pages carry it; "" in a tool built
// without it.
std::string ReportWasmBase64();

// A Content-Security-Policy source for a script of this SHA-256 (64 hex
// digits): 'sha256-BASE64'.
std::string ScriptHashSource(const char* sha256Hex);

// The limits as the pages' scripts judge by them: a JSON array of
// {"figure", "isMax", "value" (null where not finite), "text"}.
std::string LimitsJson(const std::vector<Limit>& limits);

}  // namespace y16tool

#endif
