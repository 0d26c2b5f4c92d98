// libFuzzer target for the command line: the input is argv, its arguments
// split at NUL bytes. Nothing may crash, and an accepted command line must
// keep the promises the rest of the tool relies on.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "options.h"
#include "require.h"

using namespace y16tool;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::string> args{"y16index"};
    std::string arg;
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            args.push_back(arg);
            arg.clear();
        } else {
            arg += static_cast<char>(data[i]);
        }
    }
    args.push_back(arg);
    // A limits file is read from disk: its own target fuzzes it, and a name
    // the fuzzer makes up (a device, say) is no test of the parser.
    for (const std::string& a : args)
        if (a.find("--limits") != std::string::npos) return 0;
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    Options o;
    const std::string problem = ParseOptions(static_cast<int>(argv.size()), argv.data(), o);
    if (!problem.empty() || o.help || o.version || o.listCameras) return 0;
    const size_t live = o.pipelines.size() + o.cameras.size();
    Require(!o.files.empty() || live > 0, "a run has an input");
    Require(o.jobs >= 1, "a run has a job");
    Require(!(o.Given("--json") && o.Given("--csv")), "one format");
    Require(live > 0 || !(o.Given("--timeout") || o.Given("--frames") || !o.save.empty()),
            "live options only with a live input");
    Require((o.width == 0) == (o.height == 0), "a raw size is whole");
    return 0;
}
