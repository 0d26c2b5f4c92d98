// The records of a fixed set of generated frames, written on x86-64 Linux and
// kept in tests/golden/records.txt: the library on this target must give the
// same bits (any NaN matches any NaN).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "golden/golden_records.h"
#include "support/records.h"

namespace golden {
extern const char kRecordsText[];
}

namespace {

TEST(Golden, RecordsMatchThoseWrittenOnX86_64Linux) {
    std::vector<golden::Case> want;
    std::string bad;
    ASSERT_TRUE(golden::Parse(golden::kRecordsText, &want, &bad)) << "malformed line: " << bad;
    const std::vector<golden::Case> got = golden::EvaluateAll();
    // The file must hold the whole set, in order: a case added, dropped or
    // renamed means the file is stale.
    ASSERT_EQ(got.size(), want.size()) << "regenerate tests/golden/records.txt";
    for (size_t i = 0; i < got.size(); ++i) {
        ASSERT_EQ(got[i].name, want[i].name) << "regenerate tests/golden/records.txt";
        EXPECT_TRUE(testframes::SameRecord(got[i].record, want[i].record))
            << got[i].name << "\n  golden: " << golden::Format(want[i])
            << "\n  here:   " << golden::Format(got[i]);
    }
}

}  // namespace
