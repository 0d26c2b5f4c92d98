// Writes the golden records to standard output. Run it on x86-64 Linux only:
//   cmake --build build --target y16index_write_golden
//   build/tests/y16index_write_golden > tests/golden/records.txt
#include <cstdio>

#include "golden_records.h"

int main() {
    std::printf(
        "# Records of generated frames, as hex bit patterns of halfDiff, mean, stdDev,\n"
        "# nonUniformity and contrastToNoise. Every target must reproduce them (any\n"
        "# NaN matches any NaN). Written on x86-64 Linux by y16index_write_golden:\n"
        "#   build/tests/y16index_write_golden > tests/golden/records.txt\n");
    for (const golden::Case& c : golden::EvaluateAll())
        std::printf("%s\n", golden::Format(c).c_str());
    return 0;
}
