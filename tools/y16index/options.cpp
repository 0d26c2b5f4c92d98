/*
 * Walks argv once from left to right, filling Options as it goes, and then checks the rules that
 * tie options to one another. Those rules wait until the loop is over because options may come in
 * whatever order. The first problem ends the parse and is returned as text with Options left
 * partly filled, so the result is usable only after an empty return. Arguments that are not
 * options are collected as input files.
 */
#include "options.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <thread>

const char* const kVersion = Y16INDEX_VERSION;

const char* const kUsage =
    "usage: y16index [options] FILE...\n"
    "       y16index [options] --gst PIPELINE | --camera ID\n"
    "Evaluates Y16 thermal frames as they are read: raw little-endian (needs --width,\n"
    "--height; a file may hold many frames back to back; '-' reads stdin or a pipe),\n"
    "16-bit PGM (.pgm), 16-bit grayscale TIFF (.tif, .tiff; every page a frame) and\n"
    "PNG (.png). A line is written for each frame as soon as it is evaluated.\n"
    "  --width N, --height N   size of raw frames\n"
    "  --a L,T,R,B             signal rectangle A (right and bottom exclusive);\n"
    "                          default: a quarter-size box at the centre\n"
    "  --b L,T,R,B             reference rectangle B; default: the same box top left\n"
    "  --json                  one JSON object a frame\n"
    "  --csv                   CSV with a header row\n"
    "  --jobs N                threads (default: all cores)\n"
    "  --report FILE.html      write an HTML report\n"
    "  --report-frame N        frame shown in the report (default 0: the first)\n"
    "  --report-frames N       frames whose pixels the report keeps, to pick from\n"
    "                          and measure on, from the one shown on (default 8)\n"
    "  --fail-fast             stop at the first file that cannot be read\n"
    "  --max FIGURE=VALUE      a limit: the figure must be <= VALUE (repeatable); FIGURE\n"
    "                          is halfDiff, mean, stdDev, nonUniformity or contrastToNoise\n"
    "  --min FIGURE=VALUE      a limit: the figure must be >= VALUE (repeatable)\n"
    "  --limits FILE           limits, one 'max FIGURE=VALUE' or 'min FIGURE=VALUE' a line\n"
    "  --label TEXT            the unit's serial number, say, carried into every output\n"
    "  --junit FILE.xml        JUnit XML: a testsuite per input, a testcase per frame\n"
    "  --db FILE|URI           append every frame to an SQLite file or a postgresql:// server\n"
    "  --gst 'PIPELINE'        evaluate the frames of a GStreamer pipeline; it must give\n"
    "                          GRAY16_LE (the tool adds the caps filter and a sink)\n"
    "  --camera ID             evaluate frames of a GenICam camera (an id as\n"
    "                          --list-cameras shows it, or a GigE Vision camera's IP\n"
    "                          address), set to Mono16\n"
    "  --list-cameras          the cameras Aravis finds\n"
    "  --frames N              stop a pipeline or camera after N frames (a camera's\n"
    "                          default: 1; 0: until the pipeline ends or Ctrl-C)\n"
    "  --save FILE.raw         write every frame of the pipeline or camera to a raw Y16\n"
    "                          file, for replaying through the file reader\n"
    "  --timeout SECONDS       end the run when a camera sends no frame for this long\n"
    "                          (default 5)\n"
    "  --help                  this text\n"
    "  --version               the tool's version\n"
    "Exit status: 0 every frame passed, 3 some frame failed a limit, 1 some input or output\n"
    "could not be read or written (wins over 3), 2 a bad command line.\n";

namespace {

// Succeeds only when strtoll consumes the whole text, so "12x" and "abc" both fail on the
// character left at `end`. The bounds are inclusive, and `value` is untouched on failure.
bool ParseInt(const std::string& text, int64_t low, int64_t high, int64_t& value) {
    if (text.empty()) return false;
    // strtoll reports overflow through errno but does not clear it on success, so a stale error
    // would otherwise reject a good number.
    errno = 0;
    char* end = nullptr;
    const long long v = std::strtoll(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || v < low || v > high) return false;
    value = v;
    return true;
}

}  // namespace

// A single-valued option given twice keeps the last value, while files, pipelines, cameras and the
// limits of --max and --min accumulate in the order given.
std::string ParseOptions(int argc, char** argv, Options& o) {
    bool optionsDone = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // A lone "-" counts as a file, and after "--" so does every argument, which lets a name
        // such as "--x.raw" be given. The test inside refuses "-w" as a mistyped option instead of
        // taking it for a file name.
        if (optionsDone || arg == "-" || arg.rfind("--", 0) != 0) {
            if (!optionsDone && arg.size() > 1 && arg[0] == '-' && arg != "-") return "unknown option '" + arg + "'";
            o.files.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsDone = true;
            continue;
        }
        std::string value;
        bool hasValue = false;
        // Only the first '=' splits, so "--max=mean=100" becomes the option "--max" with the value
        // "mean=100". File names have already been handled above and keep any '='.
        const size_t equals = arg.find('=');
        if (equals != std::string::npos) {
            value = arg.substr(equals + 1);
            arg = arg.substr(0, equals);
            hasValue = true;
        }
        // Takes the text after '=' if there was one, even an empty one; otherwise it consumes the
        // next argument by advancing the loop's own index, hence the capture by reference. It does
        // not inspect that argument, so "--label --json" makes "--json" the label. False means
        // that argv ran out.
        auto need = [&](std::string& into) -> bool {
            if (hasValue) {
                into = value;
                return true;
            }
            if (i + 1 >= argc) return false;
            into = argv[++i];
            return true;
        };
        // Switches refuse an attached value, so "--csv=no" is an error and does not turn CSV on.
        auto flag = [&](bool& into) -> std::string {
            if (hasValue) return "option " + arg + " takes no value";
            into = true;
            return "";
        };
        std::string v;
        int64_t n = 0;
        std::string problem;
        if (arg == "--json" || arg == "--csv") {
            // `set` exists only so that flag() can check for a value. The choice itself goes to
            // `format`, where the later of --json and --csv wins.
            bool set = false;
            problem = flag(set);
            o.format = arg == "--json" ? Format::Json : Format::Csv;
        } else if (arg == "--fail-fast") {
            problem = flag(o.failFast);
        } else if (arg == "--list-cameras") {
            problem = flag(o.listCameras);
        } else if (arg == "--gst" || arg == "--camera") {
            if (!need(v) || v.empty()) return "option " + arg + " needs a value";
            (arg == "--gst" ? o.pipelines : o.cameras).push_back(v);
        } else if (arg == "--frames") {
            if (!need(v)) return "option --frames needs a value";
            // Zero is accepted because it means no frame limit, and the lower bound keeps the cast
            // to unsigned exact.
            if (!ParseInt(v, 0, std::numeric_limits<int64_t>::max(), n))
                return "option --frames: '" + v + "' is not a number of frames";
            o.frames = static_cast<uint64_t>(n);
            // Tells an explicit "--frames 0" from the default, which is also 0.
            o.hasFrames = true;
        } else if (arg == "--save") {
            if (!need(o.save) || o.save.empty()) return "option --save needs a file name";
        } else if (arg == "--timeout") {
            if (!need(v)) return "option --timeout needs a value";
            char* end = nullptr;
            o.timeout = std::strtod(v.c_str(), &end);
            // The negated range also refuses NaN, for which both comparisons are false, along with
            // 0, negative numbers and infinity. Text that strtod cannot read leaves `end` on its
            // first character and fails like trailing text does.
            if (v.empty() || *end != '\0' || !(o.timeout > 0 && o.timeout <= 86400))
                return "option --timeout: '" + v + "' is not a number of seconds from 0 to 86400";
        } else if (arg == "--help") {
            problem = flag(o.help);
        } else if (arg == "--version") {
            problem = flag(o.version);
        } else if (arg == "--width" || arg == "--height") {
            if (!need(v)) return "option " + arg + " needs a value";
            // Starting at 1 keeps 0 free to mean "not given", which the pairing check after the
            // loop relies on.
            if (!ParseInt(v, 1, 32768, n)) return "option " + arg + ": '" + v + "' is not a number from 1 to 32768";
            (arg == "--width" ? o.width : o.height) = static_cast<int32_t>(n);
        } else if (arg == "--a" || arg == "--b") {
            if (!need(v)) return "option " + arg + " needs a value";
            Rect& r = arg == "--a" ? o.a : o.b;
            if (!ParseRect(v, r)) return "option " + arg + ": '" + v + "' is not L,T,R,B";
            // No frame has been read yet, so the largest int32 values stand in for its width and
            // height.
            const std::string empty = CheckRect(arg == "--a" ? "A" : "B", r, std::numeric_limits<int32_t>::max(),
                                                std::numeric_limits<int32_t>::max());
            if (!empty.empty()) return empty;
            (arg == "--a" ? o.hasA : o.hasB) = true;
        } else if (arg == "--jobs") {
            if (!need(v)) return "option --jobs needs a value";
            // 0 cannot be asked for, so it stays the mark for "use the default", resolved at the
            // end of this function.
            if (!ParseInt(v, 1, 1024, n)) return "option --jobs: '" + v + "' is not a number from 1 to 1024";
            o.jobs = static_cast<unsigned>(n);
        } else if (arg == "--report") {
            if (!need(o.report) || o.report.empty()) return "option --report needs a file name";
        } else if (arg == "--report-frame") {
            if (!need(v)) return "option --report-frame needs a value";
            if (!ParseInt(v, 0, std::numeric_limits<int64_t>::max(), n))
                return "option --report-frame: '" + v + "' is not a frame index";
            o.reportFrame = n;
            // The default index 0 is also a valid request, so only this flag can show that the
            // option was given without --report.
            o.hasReportFrame = true;
        } else if (arg == "--max" || arg == "--min") {
            if (!need(v)) return "option " + arg + " needs FIGURE=VALUE";
            Limit limit;
            problem = ParseLimit(v, arg == "--max", limit);
            if (!problem.empty()) return "option " + arg + ": " + problem;
            o.limits.push_back(limit);
        } else if (arg == "--limits") {
            if (!need(v)) return "option --limits needs a file name";
            // A problem here is not returned on the spot; like those from flag(), it reaches the
            // common check at the end of the loop body.
            problem = ReadLimitsFile(v, o.limits);
        } else if (arg == "--label") {
            if (!need(o.label) || o.label.empty()) return "option --label needs a text";
        } else if (arg == "--junit") {
            if (!need(o.junit) || o.junit.empty()) return "option --junit needs a file name";
        } else if (arg == "--db") {
            if (!need(o.db) || o.db.empty()) return "option --db needs a file name or a postgresql:// URI";
        } else if (arg == "--report-frames") {
            if (!need(v)) return "option --report-frames needs a value";
            if (!ParseInt(v, 1, 1000, n)) return "option --report-frames: '" + v + "' is not a number from 1 to 1000";
            o.reportFrames = static_cast<unsigned>(n);
            o.hasReportFrames = true;
        } else {
            // `arg` has lost its value by now, so "--foo=3" is reported as '--foo'.
            return "unknown option '" + arg + "'";
        }
        if (!problem.empty()) return problem;
    }
    // These requests need no input, so they skip the checks below, and `jobs` may still be 0.
    // Errors found in the loop come first: "--help --bogus" is a bad command line.
    if (o.help || o.version || o.listCameras) return "";
    const size_t live = o.pipelines.size() + o.cameras.size();
    if (o.files.empty() && live == 0) return "no input files";
    if (o.hasFrames && live == 0) return "--frames needs --gst or --camera";
    // The saved file holds bare samples with nothing to mark where one source ends and another
    // begins, so exactly one live input is required.
    if (!o.save.empty() && live != 1) return "--save takes the frames of one --gst or --camera";
    if (o.hasReportFrame && o.report.empty()) return "--report-frame needs --report";
    if (o.hasReportFrames && o.report.empty()) return "--report-frames needs --report";
    // True when just one of the two was given. Giving neither passes here, since only raw frames
    // need a size from the command line.
    if ((o.width == 0) != (o.height == 0)) return "--width and --height go together";
    if (o.jobs == 0) {
        // hardware_concurrency may return 0 when the count is unknown; one thread is then the
        // fallback, so `jobs` is at least 1 after a normal parse.
        const unsigned cores = std::thread::hardware_concurrency();
        o.jobs = cores > 0 ? cores : 1;
    }
    return "";
}
