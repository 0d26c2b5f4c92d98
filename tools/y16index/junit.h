// JUnit XML of a run: a testsuite per input file, a testcase per frame, and a
// failure per limit that a frame failed; the form CI servers and test
// management tools read.
#ifndef Y16INDEX_TOOL_JUNIT_H
#define Y16INDEX_TOOL_JUNIT_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "GetIndexofY16.h"
#include "figure_limits.h"

// Text made safe for XML content and attribute values: markup characters
// become references; bytes that are not valid UTF-8, and characters XML 1.0
// does not allow, become the visible text \xNN, so that a file name with such
// bytes still reads and stays recognisable.
std::string XmlText(const std::string& text);

class JunitWriter {
public:
    // `label` (may be empty) goes into each suite's properties.
    JunitWriter(std::vector<Limit> limits, std::string label, std::string host);
    ~JunitWriter();

    // Returns "" or the problem; nothing is written until then.
    std::string Open(const std::string& path);

    // Each file's testcases are held until EndFile, because a testsuite names
    // its counts before its testcases.
    void BeginFile(const std::string& file, const std::string& timestampUtc);
    void AddFrame(uint64_t frame, const IndexofY16& figures, const Verdict& verdict);
    // `problem`: why the file could not be read (to the end), or "".
    void EndFile(const std::string& problem, double seconds);

    // Closes the document; returns "" or the problem writing it.
    std::string Close();

private:
    std::vector<Limit> limits_;
    std::string label_, host_;
    std::FILE* out_ = nullptr;
    std::string file_, timestamp_, cases_;
    uint64_t tests_ = 0, failures_ = 0;
    bool writeFailed_ = false;
};

#endif
