// The command line read from its one table: every option the usage shows is
// one the parser takes, and the checks between options and of repeats.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "options.h"

using namespace y16tool;

namespace {

// Takes the arguments by value because argv needs writable characters. The program name is
// inserted before any pointer is taken: inserting later would move the strings and leave the
// pointers dangling.
std::string Parse(std::vector<std::string> args, Options& options) {
    args.insert(args.begin(), "y16index");
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    return ParseOptions(static_cast<int>(argv.size()), argv.data(), options);
}

// For tests that look only at the problem; the parsed options are dropped.
std::string Parse(std::vector<std::string> args) {
    Options options;
    return Parse(std::move(args), options);
}

// Uses the usage text itself as the list of options, so one added there is tested without touching
// this test. Only two complaints matter; others, such as "x" not being a number, are let through.
TEST(Options, EveryOptionInTheUsageIsParsed) {
    std::istringstream usage(Usage());
    int listed = 0;
    for (std::string line; std::getline(usage, line);) {
        if (line.rfind("  --", 0) != 0) continue;
        // The name, and its argument after one space, stand before the help's column.
        std::string head = line.substr(2, line.find("  ", 2) - 2);
        // A line "  --name ARG  help" gives the head "--name ARG" and the name "--name", so it
        // takes a value; "  --name  help" gives a head equal to the name, so it takes none.
        const std::string name = head.substr(0, head.find(' '));
        const bool takesValue = head != name;
        ++listed;
        // The value is attached with "=", the form in which an option without a value has to
        // object.
        const std::string problem = Parse({name + "=x"});
        EXPECT_EQ(problem.find("unknown option"), std::string::npos) << line;
        EXPECT_EQ(problem.find("takes no value") != std::string::npos, !takesValue) << line;
    }
    // Guards against a changed usage layout, where no line would match and the loop would pass
    // without testing anything.
    EXPECT_GT(listed, 20);
}

// Mixes "--name value" with "--name=value". In "--min=mean=1" only the first "=" ends the name,
// and after "--" even "--odd-name" is a file.
TEST(Options, ValuesAndTheirDefaults) {
    Options o;
    ASSERT_EQ(Parse({"--width", "640", "--height=512", "--a", "1,2,3,4", "--max", "stdDev=5",
                     "--min=mean=1", "--csv", "--jobs", "3", "--", "--odd-name"},
                    o),
              "");
    EXPECT_EQ(o.width, 640);
    EXPECT_EQ(o.height, 512);
    EXPECT_TRUE(o.hasA);
    EXPECT_FALSE(o.hasB);
    EXPECT_EQ(o.a.right, 3);
    // Stops the test on a wrong count, before the indexing below could run past the end. Both
    // kinds of limit share one list, in command line order.
    ASSERT_EQ(o.limits.size(), 2u);
    EXPECT_TRUE(o.limits[0].isMax);
    EXPECT_FALSE(o.limits[1].isMax);
    EXPECT_EQ(o.format, Format::Csv);
    EXPECT_EQ(o.jobs, 3u);
    EXPECT_EQ(o.files, std::vector<std::string>{"--odd-name"});
    Options defaults;
    ASSERT_EQ(Parse({"f.raw"}, defaults), "");
    // The field starts at 0, so this also shows that the parser replaces it with a real count.
    EXPECT_GE(defaults.jobs, 1u);  // one a core
    EXPECT_EQ(defaults.reportFrames, 3u);
}

// Compares whole messages, so rewording one means changing its row here. Rows that break a single
// rule keep the result independent of the order of checks. Rectangle 5,5,5,9 is empty because left
// equals right, although it is 4 high.
TEST(Options, ProblemsWithTheCommandLine) {
    const struct {
        std::vector<std::string> args;
        std::string problem;
    } cases[] = {
        {{}, "no input files"},
        {{"-x", "f"}, "unknown option '-x'"},
        {{"--nope", "f"}, "unknown option '--nope'"},
        {{"--json=1", "f"}, "option --json takes no value"},
        {{"f", "--width"}, "option --width needs a value"},
        {{"--report=", "f"}, "option --report needs a file name"},
        {{"f", "--db"}, "option --db needs a file name or a PostgreSQL connection string"},
        {{"--width", "0", "f"}, "option --width: '0' is not a number from 1 to 32768"},
        {{"--a", "1,2,3", "f"}, "option --a: '1,2,3' is not L,T,R,B"},
        {{"--b", "5,5,5,9", "f"}, "rectangle B 5,5,5,9 is empty"},
        {{"--max", "speed=1", "f"},
         "option --max: unknown figure 'speed' (halfDiff, mean, stdDev, nonUniformity "
         "or contrastToNoise)"},
        {{"--width", "4", "--width", "5", "--height", "4", "f"}, "option --width given twice"},
        {{"--label", "a", "--label=b", "f"}, "option --label given twice"},
        {{"--json", "--csv", "f"}, "--json and --csv cannot go together"},
        {{"--width", "4", "f"}, "--width and --height go together"},
        {{"--frames", "3", "f"}, "--frames needs --gst or --camera"},
        {{"--timeout", "2", "f"}, "--timeout needs --gst or --camera"},
        {{"--json", "--json", "f"}, "option --json given twice"},
        {{"--csv", "--json", "f"}, "--json and --csv cannot go together"},
        {{"--report", "a.html", "--report=b.html", "f"}, "option --report given twice"},
        {{"--db", "a.db", "--db", "b.db", "f"}, "option --db given twice"},
        {{"--junit", "a.xml", "--junit", "b.xml", "f"}, "option --junit given twice"},
        {{"--save", "s.raw", "f"}, "--save takes the frames of one --gst or --camera"},
        {{"--report-frame", "2", "f"}, "--report-frame needs --report"},
        {{"--timeout", "0", "--camera", "c"},
         "option --timeout: '0' is not a number of seconds from 0 to 86400"},
    };
    for (const auto& c : cases) EXPECT_EQ(Parse(c.args), c.problem);
    // Repeatable: limits and live inputs.
    EXPECT_EQ(Parse({"--max", "mean=1", "--max", "mean=2", "--gst", "a", "--gst", "b"}), "");
    // --help wins over the checks of a run.
    EXPECT_EQ(Parse({"--help"}), "");
}

}  // namespace
