// A fixed set of generated frames and rectangle pairs whose records, written
// once on x86-64 Linux, are kept in records.txt; every target must give the
// same bits. A record line reads
//   <frame and rectangles> = <halfDiff> <mean> <stdDev> <nonUniformity> <contrastToNoise>
// with each field as the hex of its bit pattern.
#pragma once
#include <string>
#include <vector>

#include "GetIndexofY16.h"

namespace golden {

struct Case {
    std::string name;  // the frame and the two rectangles, unique in the set
    IndexofY16 record;
};

// Every case of the set, evaluated by the library, in file order.
std::vector<Case> EvaluateAll();

std::string Format(const Case& c);
// The cases of a records file; lines starting with '#' and blank lines are
// skipped. False, with the offending line in `bad`, on a malformed line.
bool Parse(const std::string& text, std::vector<Case>* cases, std::string* bad);

}  // namespace golden
