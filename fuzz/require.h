// The fuzz targets' own checks: a promise the code under test broke aborts,
// which libFuzzer reports with the input.
#ifndef Y16INDEX_FUZZ_REQUIRE_H
#define Y16INDEX_FUZZ_REQUIRE_H

#include <cstdio>
#include <cstdlib>

inline void Require(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "a promise broken: %s\n", what);
    std::abort();
}

#endif
