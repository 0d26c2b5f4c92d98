/*
 * Turns the command line into an Options record, or into a one-line text that says what is wrong
 * with it. A single static table drives the work: each row holds an option's name, its help text,
 * the rules for its value and a pointer to the parser that stores it. ParseOptions walks the
 * arguments, looks each option up in that table, applies the row's rules and calls its parser,
 * then has CheckCombinations judge the options against each other once they are all read.
 * Throughout, an empty string means success, and the first problem found ends the parse, leaving
 * the record partly filled. The usage text is built from the same table.
 */
#include "options.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <limits>
#include <thread>

#include "limits.h"
#include "text.h"

namespace y16tool {

namespace {

// Reads a whole decimal number within [low, high]; on failure `value` keeps what it had. Like
// strtoll, it lets leading blanks and a plus sign through.
bool ParseInt(const std::string& text, int64_t low, int64_t high, int64_t& value) {
    // Needed because strtoll on an empty text returns 0 with `end` at the terminator, which the
    // test below would take for a valid 0.
    if (text.empty()) return false;
    // strtoll sets errno on overflow but does not clear it on success, so an earlier error would
    // otherwise make a good number fail.
    errno = 0;
    char* end = nullptr;
    const long long v = std::strtoll(text.c_str(), &end, 10);
    // `end` stops at the first character that is not part of the number: "12x" leaves it at 'x'
    // and "abc" at 'a', so both are refused.
    if (errno != 0 || *end != '\0' || v < low || v > high) return false;
    value = v;
    return true;
}

// The parsers of the table: each reads the value of the option `name` (none
// for a flag) into the options and returns "" or the problem.
using Parser = std::string (*)(Options& o, const char* name, const std::string& value);

// The member to fill is a template argument, not a parameter, so that each instantiation is a
// plain function with the Parser signature and its address can stand in the table.
template <std::string Options::*field>
std::string Store(Options& o, const char*, const std::string& v) {
    o.*field = v;
    return "";
}

// A flag can be switched on here but not off. The value is ignored, since ParseOptions refuses one
// for a flag before it calls the parser.
template <bool Options::*flag>
std::string Set(Options& o, const char*, const std::string&) {
    o.*flag = true;
    return "";
}

// For repeatable options: each use adds an entry, in command-line order, where Store would
// overwrite the earlier one.
template <std::vector<std::string> Options::*list>
std::string Append(Options& o, const char*, const std::string& v) {
    (o.*list).push_back(v);
    return "";
}

// Overwrites whatever format was chosen before; a command line with both format options is refused
// later, in CheckCombinations.
template <Format format>
std::string Choose(Options& o, const char*, const std::string&) {
    o.format = format;
    return "";
}

// `low` and `high` must lie within what T can hold, since the range check is what makes the
// narrowing cast below lossless. With 1 to 1024, as for --jobs, "0" and "1025" are both refused
// and the field stays unchanged.
template <typename T, T Options::*field, int64_t low, int64_t high>
std::string Count(Options& o, const char* name, const std::string& v) {
    int64_t n = 0;
    if (!ParseInt(v, low, high, n))
        return std::string("option ") + name + ": '" + v + "' is not a number from " +
               std::to_string(low) + " to " + std::to_string(high);
    o.*field = static_cast<T>(n);
    return "";
}

// A number of frames (`counts`) or a frame's index: any number from 0.
template <typename T, T Options::*field, bool counts>
std::string Index(Options& o, const char* name, const std::string& v) {
    // The upper bound is the largest int64_t, which fits both field types used in the table,
    // int64_t and uint64_t. `counts` changes just the wording of the problem.
    int64_t n = 0;
    if (!ParseInt(v, 0, std::numeric_limits<int64_t>::max(), n))
        return std::string("option ") + name + ": '" + v + "' is not " +
               (counts ? "a number of frames" : "a frame index");
    o.*field = static_cast<T>(n);
    return "";
}

// Parses straight into the options' rectangle, then checks it there. After a failure the rectangle
// may already hold new values, so `given` is what tells whether it can be used.
template <Rect Options::*rect, bool Options::*given>
std::string Rectangle(Options& o, const char* name, const std::string& v) {
    if (!ParseRect(v, o.*rect))
        return std::string("option ") + name + ": '" + v + "' is not L,T,R,B";
    // Only emptiness here: the frame's size is known once its input is open.
    const std::string problem =
        CheckRect(rect == &Options::a ? "A" : "B", o.*rect, std::numeric_limits<int32_t>::max(),
                  std::numeric_limits<int32_t>::max());
    // Set from the check's result, so a rectangle that was refused does not count as given.
    o.*given = problem.empty();
    return problem;
}

// Both --max and --min end here and add to the same list as --limits, so limits from options and
// from files accumulate in command-line order. AddLimit runs only when the text parsed, and can
// refuse the limit with a problem of its own.
template <bool isMax>
std::string OneLimit(Options& o, const char* name, const std::string& v) {
    Limit limit;
    const std::string problem = ParseLimit(v, isMax, limit);
    const std::string added = problem.empty() ? AddLimit(limit, o.limits) : problem;
    if (!added.empty()) return std::string("option ") + name + ": " + added;
    return "";
}

// The reader's problem is passed on as it stands, without the option's name in front.
std::string LimitsFile(Options& o, const char*, const std::string& v) {
    return ReadLimitsFile(v, o.limits);
}

// Accepts fractions, such as "0.5", above 0 and up to 86400.
template <double Options::*field>
std::string Seconds(Options& o, const char* name, const std::string& v) {
    char* end = nullptr;
    o.*field = std::strtod(v.c_str(), &end);
    // The range is written as a negated "inside" test because strtod accepts "nan": every
    // comparison with NaN is false, so this form refuses it, while `<= 0 || > 86400` would let it
    // pass. An overflowing "1e999" becomes infinity and fails the upper bound.
    if (v.empty() || *end != '\0' || !(o.*field > 0 && o.*field <= 86400))
        return std::string("option ") + name + ": '" + v +
               "' is not a number of seconds from 0 to 86400";
    return "";
}

// Turns the two accepted words into one bool, true for "file"; the match is exact, case included.
std::string JunitCases(Options& o, const char* name, const std::string& v) {
    if (v != "frame" && v != "file")
        return std::string("option ") + name + ": '" + v + "' is not frame or file";
    o.junitCasePerInput = v == "file";
    return "";
}

// One row of the table. `argument` decides how ParseOptions reads the option: null makes it a
// flag, and then `missing` is null too and must not be used in a message.
struct DeclaredOption {
    const char* name;
    // What follows the name, as the usage shows it; null for a flag.
    const char* argument;
    // Completes "option NAME needs ...", so it carries its own article, as in "a file name".
    const char* missing;  // what a problem says it needs when it is missing
    // True leaves an empty value to the parser, which words its own problem: "--width=" is
    // reported as not being a number from 1 to 32768. False makes ParseOptions refuse it first,
    // which Store needs, as it would accept an empty text.
    bool mayBeEmpty;
    bool repeatable;
    // Shown by the usage text; it has no part in parsing.
    const char* help;  // a '\n' starts a line under the first
    // Called once for each use of the option, after the row's other rules have passed.
    Parser parse;
};

// In the order --help lists them.
const DeclaredOption kOptions[] = {
    {"--width", "N", "a value", true, false, "width of raw frames",
     Count<int32_t, &Options::width, 1, 32768>},
    {"--height", "N", "a value", true, false, "height of raw frames",
     Count<int32_t, &Options::height, 1, 32768>},
    {"--a", "L,T,R,B", "a value", true, false,
     "signal rectangle A (right and bottom exclusive);\ndefault: a quarter-size box at the centre",
     Rectangle<&Options::a, &Options::hasA>},
    {"--b", "L,T,R,B", "a value", true, false,
     "reference rectangle B; default: the same box top left",
     Rectangle<&Options::b, &Options::hasB>},
    {"--json", nullptr, nullptr, true, false, "one JSON object a frame", Choose<Format::Json>},
    {"--csv", nullptr, nullptr, true, false,
     "CSV with a header row; a text cell that begins with\n= + - @, tab or CR gets a leading ' "
     "(no formula)",
     Choose<Format::Csv>},
    {"--jobs", "N", "a value", true, false, "threads (default: all cores)",
     Count<unsigned, &Options::jobs, 1, 1024>},
    {"--report", "FILE.html", "a file name", false, false, "write an HTML report",
     Store<&Options::report>},
    {"--report-frame", "N", "a value", true, false,
     "frame shown in the report (default 0: the first)",
     Index<int64_t, &Options::reportFrame, false>},
    {"--report-frames", "N", "a value", true, false,
     "frames whose pixels the report keeps, to pick from\nand measure on, from the one shown on "
     "(default 3)",
     Count<unsigned, &Options::reportFrames, 1, 1000>},
    {"--max-frame-bytes", "N", "a value", true, false,
     "refuse a frame of more bytes, at its header (default\n134217728, 128 MiB: an 8192x8192 "
     "frame)",
     Count<uint64_t, &Options::maxFrameBytes, 4, static_cast<int64_t>(kMaxFrameBytesLimit)>},
    {"--fail-fast", nullptr, nullptr, true, false, "stop at the first file that cannot be read",
     Set<&Options::failFast>},
    {"--max", "FIGURE=VALUE", "FIGURE=VALUE", true, true,
     "a limit: the figure must be <= VALUE (repeatable); FIGURE\n"
     "is halfDiff, mean, stdDev, nonUniformity or contrastToNoise",
     OneLimit<true>},
    {"--min", "FIGURE=VALUE", "FIGURE=VALUE", true, true,
     "a limit: the figure must be >= VALUE (repeatable)", OneLimit<false>},
    {"--limits", "FILE", "a file name", true, true,
     "limits, one 'max FIGURE=VALUE' or 'min FIGURE=VALUE' a line", LimitsFile},
    {"--label", "TEXT", "a text", false, false,
     "the unit's serial number, say, carried into every output", Store<&Options::label>},
    {"--junit", "FILE.xml", "a file name", false, false,
     "JUnit XML: a testsuite per input, a testcase per frame", Store<&Options::junit>},
    {"--junit-cases", "frame|file", "a value", false, false,
     "JUnit testcases: one per frame (the default) or one per\ninput, for long runs", JunitCases},
    {"--db", "FILE|URI", "a file name or a PostgreSQL connection string", false, false,
     "append every frame to an SQLite file or a PostgreSQL server\n(postgresql://..., or "
     "key=value); passwords go in ~/.pgpass",
     Store<&Options::db>},
    {"--station", "NAME", "a name", false, false,
     "the test station, kept with each run in the database\n(default: the host name)",
     Store<&Options::station>},
    {"--operator", "NAME", "a name", false, false, "who ran the test, kept with each run",
     Store<&Options::operatorName>},
    {"--spool", "DIR", "a folder", false, false,
     "where rows wait while the PostgreSQL server is away\n(default "
     "$XDG_STATE_HOME/y16index/spool or\n~/.local/state/y16index/spool)",
     Store<&Options::spool>},
    {"--require-db", nullptr, nullptr, true, false,
     "exit 1 before the first frame when the database cannot\nbe reached",
     Set<&Options::requireDb>},
    {"--gst", "'PIPELINE'", "a value", false, true,
     "evaluate the frames of a GStreamer pipeline; it must give\nGRAY16_LE (the tool adds the caps "
     "filter and a sink)",
     Append<&Options::pipelines>},
    {"--camera", "ID", "a value", false, true,
     "evaluate frames of a GenICam camera (an id as\n--list-cameras shows it, or a GigE Vision "
     "camera's IP\n"
     "address), set to Mono16",
     Append<&Options::cameras>},
    {"--list-cameras", nullptr, nullptr, true, false, "the cameras Aravis finds",
     Set<&Options::listCameras>},
    {"--frames", "N", "a value", true, false,
     "stop a pipeline or camera after N frames (a camera's\ndefault: 1; 0: until the pipeline ends "
     "or Ctrl-C)",
     Index<uint64_t, &Options::frames, true>},
    {"--save", "FILE.raw", "a file name", false, false,
     "write every frame of the pipeline or camera to a raw Y16\nfile, for replaying through the "
     "file reader",
     Store<&Options::save>},
    {"--timeout", "SECONDS", "a value", true, false,
     "end the run when a camera sends no frame for this long\n(default 5)",
     Seconds<&Options::timeout>},
    {"--wait", "SECONDS", "a value", true, false,
     "wait up to this long for a camera to appear or a pipeline\nto give its first frame "
     "(default: fail at once)",
     Seconds<&Options::wait>},
    {"--overwrite", nullptr, nullptr, true, false,
     "let --save replace an existing file (through a temporary\nfile, renamed into place)",
     Set<&Options::overwrite>},
    {"--with-fake", nullptr, nullptr, true, false,
     "list and open Aravis's in-process fake camera (Fake_1),\nfor trying the tool without a "
     "camera",
     Set<&Options::withFake>},
    {"--serve", "[ADDR:]PORT", "an address", false, false,
     "serve a live view of the run and /metrics on this port\n(address 127.0.0.1 unless given)",
     Store<&Options::serve>},
    {"--serve-linger", "SECONDS", "a value", true, false,
     "keep the live view up this long after the run's end", Seconds<&Options::serveLinger>},
    {"--help", nullptr, nullptr, true, false, "this text", Set<&Options::help>},
    {"--version", nullptr, nullptr, true, false, "the tool's version", Set<&Options::version>},
};

// Matches the full name, dashes included, so abbreviations are not recognised. The result points
// into the static table and stays valid; null means there is no such option.
const DeclaredOption* Find(const std::string& name) {
    for (const DeclaredOption& option : kOptions)
        if (name == option.name) return &option;
    return nullptr;
}

// The checks between options, once every option is read.
std::string CheckCombinations(Options& o) {
    // These three need no input, so the remaining checks are skipped, and with them the default
    // for `jobs`. A problem met earlier while reading the arguments still wins, even with --help
    // present.
    if (o.help || o.version || o.listCameras) return "";
    // Counts the live sources, pipelines and cameras together; several checks below depend on it.
    const size_t live = o.pipelines.size() + o.cameras.size();
    if (o.files.empty() && live == 0) return "no input files";
    if (o.Given("--json") && o.Given("--csv")) return "--json and --csv cannot go together";
    if (o.Given("--frames") && live == 0) return "--frames needs --gst or --camera";
    if (o.Given("--timeout") && live == 0) return "--timeout needs --gst or --camera";
    // There is one file name for the saved frames, so exactly one live source must supply them:
    // none and two are both refused.
    if (!o.save.empty() && live != 1) return "--save takes the frames of one --gst or --camera";
    for (const char* option : {"--station", "--operator", "--spool", "--require-db"})
        if (o.Given(option) && o.db.empty()) return std::string(option) + " needs --db";
    if (o.Given("--wait") && live == 0) return "--wait needs --gst or --camera";
    if (o.overwrite && o.save.empty()) return "--overwrite needs --save";
    if (o.withFake && o.cameras.empty()) return "--with-fake needs --camera or --list-cameras";
    if (o.Given("--junit-cases") && o.junit.empty()) return "--junit-cases needs --junit";
    if (o.Given("--report-frame") && o.report.empty()) return "--report-frame needs --report";
    if (o.Given("--report-frames") && o.report.empty()) return "--report-frames needs --report";
    if (o.Given("--serve-linger") && o.serve.empty()) return "--serve-linger needs --serve";
    // Count refuses 0 for both options, so a zero here is an extent the command line did not set.
    // The test fails when just one of the two is zero, as with 640 and 0.
    if ((o.width == 0) != (o.height == 0)) return "--width and --height go together";
    if (o.jobs == 0) {
        // hardware_concurrency may return 0 when the number of cores cannot be determined; one
        // thread is used then.
        const unsigned cores = std::thread::hardware_concurrency();
        o.jobs = cores > 0 ? cores : 1;
    }
    return "";
}

}  // namespace

// Tells an option that was typed from one left at its default, which the field alone cannot show:
// "--frames 0" is a real choice. The name must be spelled as in the table, with its dashes.
bool Options::Given(const char* name) const {
    return std::find(given.begin(), given.end(), name) != given.end();
}

// Returns "" or the first problem. Starts at 1 to skip the program's name.
std::string ParseOptions(int argc, char** argv, Options& o) {
    bool optionsDone = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // Anything not starting with "--" is an input file, and so is every argument after a bare
        // "--", even "--json". A lone "-" counts as a file too.
        if (optionsDone || arg == "-" || arg.rfind("--", 0) != 0) {
            // A single dash with text after it, such as "-h", is refused instead of being taken
            // for a file name. A file really named so can be given after "--".
            if (!optionsDone && arg.size() > 1 && arg[0] == '-' && arg != "-")
                return "unknown option '" + arg + "'";
            o.files.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsDone = true;
            continue;
        }
        std::string value;
        bool hasValue = false;
        // Splits at the first '=' only, so that "--max=mean=5" gives the name "--max" and the
        // value "mean=5". The value has to be copied out before `arg` is cut down to the name.
        const size_t equals = arg.find('=');
        if (equals != std::string::npos) {
            value = arg.substr(equals + 1);
            arg = arg.substr(0, equals);
            hasValue = true;
        }
        const DeclaredOption* option = Find(arg);
        if (!option) return "unknown option '" + arg + "'";
        if (!option->argument) {
            // `hasValue` is tested, not the text, so "--json=" is refused as well.
            if (hasValue) return "option " + arg + " takes no value";
        } else if (!hasValue) {
            if (i + 1 >= argc) return "option " + arg + " needs " + option->missing;
            // The next argument is consumed whatever it looks like: "--label --json" sets the
            // label to "--json" and does not choose a format.
            value = argv[++i];
        }
        if (option->argument && !option->mayBeEmpty && value.empty())
            return "option " + arg + " needs " + option->missing;
        // Has to come before the name is recorded below, or the first use would already look like
        // a second one.
        if (!option->repeatable && o.Given(option->name)) return "option " + arg + " given twice";
        o.given.push_back(option->name);
        const std::string problem = option->parse(o, option->name, value);
        if (!problem.empty()) return problem;
    }
    return CheckCombinations(o);
}

// Takes its option list from the table that Find searches, so a new row is both accepted and
// listed. The text around it is fixed and must be kept in step with the behaviour by hand.
std::string Usage() {
    return UsageText(
        "usage: y16index [options] FILE...\n"
        "       y16index [options] --gst PIPELINE | --camera ID\n"
        "Evaluates Y16 thermal frames as they are read: raw little-endian (needs --width,\n"
        "--height; a file may hold many frames back to back; '-' reads stdin or a pipe),\n"
        "16-bit PGM (.pgm), 16-bit grayscale TIFF (.tif, .tiff; every page a frame) and\n"
        "PNG (.png). A line is written for each frame as soon as it is evaluated.\n",
        kOptions, 26,
        "Exit status: 0 every frame passed, 3 some frame failed a limit, 1 some input or "
        "output\n"
        "could not be read or written, or a signal stopped the run (wins over 3), 2 a bad\n"
        "command line.\n");
}

}  // namespace y16tool
