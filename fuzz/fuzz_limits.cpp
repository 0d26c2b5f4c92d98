// libFuzzer target for the limits file: the input is the file's content,
// written to a temporary file that ReadLimitsFile reads. Nothing may crash,
// and a file that is accepted gives limits the gate can use.
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "limits.h"
#include "require.h"

using namespace y16tool;

namespace {

// One file for the whole run, rewritten for each input, removed at exit.
const std::string& LimitsPath() {
    static const std::string path = [] {
        char name[] = "/tmp/y16index-fuzz-limits-XXXXXX";
        const int fd = mkstemp(name);
        Require(fd >= 0, "a temporary file can be made");
        close(fd);
        return std::string(name);
    }();
    static const bool removed = std::atexit([] { unlink(LimitsPath().c_str()); }) == 0;
    (void)removed;
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& path = LimitsPath();
    std::FILE* file = std::fopen(path.c_str(), "wb");
    Require(file != nullptr, "the temporary file opens");
    Require(std::fwrite(data, 1, size, file) == size && std::fclose(file) == 0,
            "the temporary file is written");
    std::vector<Limit> limits;
    const std::string problem = ReadLimitsFile(path, limits);
    if (!problem.empty()) return 0;
    for (const Limit& limit : limits) {
        double value = 0;
        Require(FigureValue(IndexofY16{}, limit.figure, value), "a limit names a figure");
        Require(!std::isnan(limit.value), "a limit's value is a number");
        Require(!limit.valueText.empty(), "a limit keeps its text");
    }
    return 0;
}
