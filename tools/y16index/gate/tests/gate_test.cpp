// The production gate's parts on their own: limits and verdicts, XML text,
// connection strings kept out of what is stored, and the SQLite results file.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>

#include <sys/stat.h>
#include <unistd.h>

#include "limits.h"
#include "results_db.h"
#if defined(Y16INDEX_HAVE_SQLITE)
#  include "spool.h"
#endif
#include "text.h"

#if defined(Y16INDEX_HAVE_SQLITE)
#  include <sqlite3.h>
#endif

using namespace y16tool;

namespace {

const double kNan = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

std::string TempPath(const std::string& name) {
    return ::testing::TempDir() + "y16index_gate_" + std::to_string(::getpid()) + "_" + name;
}

Limit MustParse(const std::string& text, bool isMax) {
    Limit limit;
    EXPECT_EQ(ParseLimit(text, isMax, limit), "") << text;
    return limit;
}

TEST(Limits, ParsesFigureAndValueAndRefusesTheRest) {
    const Limit l = MustParse(" stdDev = 12.50 ", true);
    EXPECT_EQ(l.figure, "stdDev");
    EXPECT_EQ(l.value, 12.5);
    EXPECT_EQ(l.Name(), "stdDev<=12.50");
    EXPECT_EQ(MustParse("contrastToNoise=-3e0", false).Name(), "contrastToNoise>=-3e0");
    for (const char* decimal : {"mean=+.5", "mean=5.", "mean=-1.25E+2", "mean=007"})
        MustParse(decimal, true);

    const struct {
        const char* text;
        const char* problem;
    } bad[] = {
        {"stdDev", "is not FIGURE=VALUE"},
        {"stddev=1", "unknown figure 'stddev'"},
        {"=1", "unknown figure ''"},
        {"mean=", "is not a finite number"},
        {"mean=12x", "is not a finite number"},
        {"mean=nan", "is not a finite number"},
        {"mean=inf", "is not a finite number"},
        {"mean=1e999", "is not a finite number"},
        {"mean=0x10", "is not a finite number"},
        {"mean=.", "is not a finite number"},
        {"mean=1e", "is not a finite number"},
        {"mean=-", "is not a finite number"},
    };
    for (const auto& c : bad) {
        Limit limit;
        const std::string problem = ParseLimit(c.text, true, limit);
        EXPECT_NE(problem.find(c.problem), std::string::npos) << c.text << ": " << problem;
    }
}

TEST(Limits, FileWithCommentsAndAnErrorNamingItsLine) {
    const std::string path = TempPath("limits.txt");
    std::ofstream(path)
        << "# station 4\n\nmax stdDev=12.5   # noise\n\tmin contrastToNoise=3\nmax halfDiff=40\n";
    std::vector<Limit> limits;
    ASSERT_EQ(ReadLimitsFile(path, limits), "");
    EXPECT_EQ(LimitsText(limits), "stdDev<=12.5;contrastToNoise>=3;halfDiff<=40");

    std::ofstream(path) << "max mean=1\nmaximum mean=2\n";
    EXPECT_EQ(ReadLimitsFile(path, limits),
              path + ":2: expected 'max FIGURE=VALUE' or 'min FIGURE=VALUE', not 'maximum mean=2'");
    std::ofstream(path) << "min mean\n";
    EXPECT_NE(ReadLimitsFile(path, limits).find(":1: 'mean' is not FIGURE=VALUE"),
              std::string::npos);
    std::remove(path.c_str());
    EXPECT_EQ(ReadLimitsFile(path, limits),
              path + ": cannot read the limits file: No such file or directory");
}

TEST(Limits, VerdictsAtTheBoundsAndOnNonFiniteFigures) {
    const std::vector<Limit> limits = {MustParse("stdDev=10", true), MustParse("stdDev=2", false),
                                       MustParse("halfDiff=5", true)};
    const struct {
        int32_t halfDiff;
        double stdDev;
        std::string failed;
    } cases[] = {
        {5, 10, ""},
        {5, 2, ""},  // the bounds themselves pass
        {6, 10.000000000000002, "stdDev<=10;halfDiff<=5"},
        {0, 1.9999999999999998, "stdDev>=2"},
        {0, kNan, "stdDev<=10;stdDev>=2"},
        {0, kInf, "stdDev<=10;stdDev>=2"},
        {0, -kInf, "stdDev<=10;stdDev>=2"},
    };
    for (const auto& c : cases) {
        IndexofY16 figures{};
        figures.halfDiff = c.halfDiff;
        figures.stdDev = c.stdDev;
        figures.nonUniformity = kNan;  // no limit on it: no effect
        const Verdict verdict = Judge(limits, figures);
        EXPECT_EQ(verdict.Passed(), c.failed.empty()) << c.stdDev;
        EXPECT_EQ(FailedText(limits, verdict), c.failed) << c.stdDev;
    }
}

TEST(Junit, XmlTextEscapesMarkupAndShowsBadBytes) {
    const struct {
        std::string in, out;
    } cases[] = {
        {"a<b>&\"c'.raw", "a&lt;b&gt;&amp;&quot;c&apos;.raw"},
        {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x94\xA5",
         "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x94\xA5"},  // valid UTF-8 stays
        {"caf\xE9.raw", "caf\\xE9.raw"},                // Latin-1
        {"\xC0\xAF", "\\xC0\\xAF"},                     // overlong '/'
        {"\xED\xA0\x80", "\\xED\\xA0\\x80"},            // a surrogate
        {"\xEF\xBF\xBF", "\\xEF\\xBF\\xBF"},            // U+FFFF, not an XML character
        {"\xE2\x82", "\\xE2\\x82"},                     // cut short at the end
        {std::string("a\x01\x1b"
                     "b\tc\n",
                     7),
         "a\\x01\\x1Bb&#9;c&#10;"},
        // A literal backslash stays apart from an escaped byte.
        {"lit\\xFF \\\xFF", "lit\\\\xFF \\\\\\xFF"},
    };
    for (const auto& c : cases) EXPECT_EQ(XmlText(c.in), c.out) << c.in;
    // The same for the UTF-8 stores, which leave markup alone.
    EXPECT_EQ(Utf8WithHexBytes("<lit\\xFF \\\xFF>"), "<lit\\\\xFF \\\\\\xFF>");
}

TEST(ResultsDb, ConnectionStringsAreToldFromSqlitePaths) {
    const struct {
        const char* target;
        bool postgres;
    } cases[] = {
        {"postgresql://u@h/d", true},
        {"postgres://u@h/d", true},
        {"host=/run/pg dbname=qa password=s3cret", true},
        {"  user = gate", true},
        {"Host=h",
         true},  // not a keyword libpq knows, but said so by libpq rather than opened as a file
        {"station.db", false},
        {"./host=x.db", false},
        {"results:s3cret@x.db", false},
        {"my results=x.db", false},
        {"postgresql:/x", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(IsPostgresConnection(c.target), c.postgres) << c.target;
}

TEST(ResultsDb, AConnectionIsShownByItsServerDatabaseAndUserAlone) {
    const struct {
        PostgresTarget target;
        const char* shown;
    } cases[] = {
        {{"db.example", "5432", "qa", "station"}, "postgresql://station@db.example:5432/qa"},
        {{"10.0.0.5", "", "", ""}, "postgresql://10.0.0.5"},
        {{"/run/pg", "", "qa", "gate"}, "postgresql://gate@/qa?host=/run/pg"},
        {{"::1", "5433", "qa", ""}, "postgresql:///qa?host=::1&port=5433"},
        {{"a,b", "5432,5433", "", ""}, "postgresql://?host=a,b&port=5432,5433"},
        {{"h", "", "q a/b?", "u@x:y"}, "postgresql://u%40x%3Ay@h/q%20a%2Fb%3F"},
        {{"h&port=1", "", "d", ""}, "postgresql:///d?host=h%26port%3D1"},
        {{"", "", "", ""}, "postgresql://"},
    };
    for (const auto& c : cases) EXPECT_EQ(PostgresDescription(c.target), c.shown) << c.shown;
}

// The module that reads connection strings is not beside this test program,
// as it is not for a tool built without libpq: what is shown must be safe
// without it.
TEST(ResultsDb, WithoutTheModuleNoConnectionStringIsShown) {
    const char* args[] = {"y16index", "--db=postgresql://st1:sec?ret1@localhost:55432/y16",
                          "--db",     "postgres://u@/qa?host=/run/pg&%70assword=s3cret",
                          "--db",     "host=/run/pg password=s3cret",
                          "--db",     "results:s3cret@x.db",
                          "--max",    "mean=5",
                          "it's.raw"};
    const std::string hidden = std::string("'") + kHiddenConnection + "'";
    EXPECT_EQ(CommandLineText(11, const_cast<char**>(args)),
              "y16index '--db=" + std::string(kHiddenConnection) + "' --db " + hidden + " --db " +
                  hidden + " --db results:s3cret@x.db --max mean=5 'it'\\''s.raw'");
}

#if defined(Y16INDEX_HAVE_SQLITE)

RunInfo SomeRun() {
    RunInfo run;
    run.started = UtcTimestamp();
    run.host = "host-4";
    run.toolVersion = "1.0.0";
    run.commandLine = "y16index --db x.db a.raw";
    run.label = "SN42";
    run.limits = "stdDev<=10";
    run.uid = NewRunUid();
    run.station = "station-4";
    return run;
}

std::unique_ptr<ResultsStore> MustOpen(const std::string& path) {
    std::string problem;
    bool outage = true;
    auto db = OpenResultsStore(path, problem, outage);
    EXPECT_TRUE(db) << problem;
    EXPECT_FALSE(outage);
    return db;
}

// The two frames the tests store: the extremes of what the figures hold.
std::vector<FrameResult> TwoFrames() {
    std::vector<FrameResult> frames(2);
    frames[0].file = "caf\xE9.raw";
    frames[0].figures = IndexofY16{7, 6001, 0.1 + 0.2, std::nextafter(1.0, 2.0), kNan};
    frames[0].judged = true;
    frames[0].passed = false;
    frames[0].failed = "contrastToNoise>=3";
    frames[1].file = frames[0].file;
    frames[1].frame = 1;
    frames[1].figures = IndexofY16{-2147483647 - 1, 0, 5e-324, kInf, -kInf};
    return frames;
}

RunEnd SomeEnd() {
    RunEnd end;
    end.finished = UtcTimestamp();
    end.status = "error";
    end.verdict = "fail";
    end.exitStatus = 1;
    end.evaluated = 2;
    end.failed = 1;
    end.damaged = 3;
    end.width = 640;
    end.height = 512;
    end.rectA = "1,2,3,4";
    end.problems = {{"nosuch.raw", "No such file or directory"}, {"", "out of memory"}};
    return end;
}

const char* const kFramesQuery =
    "SELECT run_id, hex(file), frame, halfDiff, mean, stdDev, nonUniformity, contrastToNoise,"
    " verdict, failed FROM frames ORDER BY run_id, frame";
const std::vector<std::string> kTwoFramesStored = {
    "1|636166E92E726177|0|7|40b7710000000000|3fd3333333333334|3ff0000000000001|NULL|fail|"
    "contrastToNoise>=3",
    "1|636166E92E726177|1|-2147483648|0000000000000000|0000000000000001|7ff0000000000000|"
    "fff0000000000000|NULL|NULL"};
const char* const kRunQuery =
    "SELECT id, status, verdict, exit_status, frames_asked, frames_evaluated, frames_failed,"
    " frames_damaged, frames_lost, width, height, rect_a, rect_b, station, host, operator,"
    " finished IS NULL FROM runs ORDER BY id";
const char* const kEndedRun =
    "1|error|fail|1|NULL|2|1|3|0|640|512|1,2,3,4|NULL|station-4|host-4|NULL|0";

struct Query {
    sqlite3* db = nullptr;
    explicit Query(const std::string& path) { sqlite3_open(path.c_str(), &db); }
    ~Query() { sqlite3_close(db); }
    // Each row's columns as text ("NULL" for NULL), doubles as their exact bits in hex.
    std::vector<std::string> Rows(const std::string& sql) {
        std::vector<std::string> rows;
        sqlite3_stmt* s = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr), SQLITE_OK)
            << sqlite3_errmsg(db);
        while (sqlite3_step(s) == SQLITE_ROW) {
            std::string row;
            for (int i = 0; i < sqlite3_column_count(s); ++i) {
                if (i > 0) row += '|';
                if (sqlite3_column_type(s, i) == SQLITE_NULL) {
                    row += "NULL";
                } else if (sqlite3_column_type(s, i) == SQLITE_FLOAT) {
                    const double v = sqlite3_column_double(s, i);
                    uint64_t bits = 0;
                    std::memcpy(&bits, &v, sizeof bits);
                    char hex[24];
                    std::snprintf(hex, sizeof hex, "%016llx",
                                  static_cast<unsigned long long>(bits));
                    row += hex;
                } else {
                    row += reinterpret_cast<const char*>(sqlite3_column_text(s, i));
                }
            }
            rows.push_back(row);
        }
        sqlite3_finalize(s);
        return rows;
    }
};

TEST(ResultsDb, SqliteKeepsDoublesExactNanAsNullAndEndsRunsOnce) {
    const std::string path = TempPath("results.db");
    std::remove(path.c_str());
    const RunInfo run = SomeRun();
    {
        auto db = MustOpen(path);
        ASSERT_TRUE(db);
        uint64_t stored = 99;
        ASSERT_EQ(db->BeginRun(run, stored), "");
        EXPECT_EQ(stored, 0u);
        InputStart camera{"camera:1", "camera", 640, 512, "Acme", "T640", "0042", "2.1"};
        EXPECT_EQ(db->AddInput(0, camera), "");
        EXPECT_EQ(db->AddInput(0, camera), "");  // once per position
        const std::vector<FrameResult> frames = TwoFrames();
        EXPECT_EQ(db->AddFrames(frames.data(), frames.size()), "");
        Query q(path);
        EXPECT_EQ(q.Rows("SELECT status, finished, verdict, exit_status FROM runs"),
                  std::vector<std::string>{"incomplete|NULL|NULL|NULL"});
        EXPECT_EQ(q.Rows("SELECT * FROM inputs"),
                  std::vector<std::string>{"1|0|camera:1|camera|640|512|Acme|T640|0042|2.1"});
        EXPECT_EQ(db->EndRun(SomeEnd()), "");
    }
    // The same run sent again (from a spool) is found by its uid: nothing is
    // added twice, and its end and problems stay as they were.
    {
        auto db = MustOpen(path);
        ASSERT_TRUE(db);
        uint64_t stored = 0;
        ASSERT_EQ(db->BeginRun(run, stored), "");
        EXPECT_EQ(stored, 2u);
        RunEnd other = SomeEnd();
        other.status = "complete";
        EXPECT_EQ(db->EndRun(other), "");
    }
    // Another run adds to the same tables.
    auto db = MustOpen(path);
    uint64_t stored = 0;
    ASSERT_EQ(db->BeginRun(SomeRun(), stored), "");
    Query q(path);
    EXPECT_EQ(q.Rows("PRAGMA user_version"), std::vector<std::string>{"2"});
    EXPECT_EQ(q.Rows("PRAGMA journal_mode"), std::vector<std::string>{"wal"});
    EXPECT_EQ(q.Rows(kRunQuery),
              (std::vector<std::string>{
                  kEndedRun,
                  "2|incomplete|NULL|NULL|NULL|0|0|0|0|NULL|NULL|NULL|NULL|station-4|"
                  "host-4|NULL|1"}));
    EXPECT_EQ(q.Rows("SELECT run_id, input, message FROM problems ORDER BY rowid"),
              (std::vector<std::string>{"1|nosuch.raw|No such file or directory",
                                        "1|NULL|out of memory"}));
    EXPECT_EQ(q.Rows("SELECT count(DISTINCT uid), min(length(uid)) FROM runs"),
              std::vector<std::string>{"2|32"});
    EXPECT_EQ(q.Rows(kFramesQuery), kTwoFramesStored);
    std::remove(path.c_str());
}

// A run spooled while its server was away is sent whole, once, to a store,
// and no other process takes the file while its run is alive.
TEST(Spool, KeepsARunPrivatelyUntilItIsSentOnce) {
    const std::string folder = TempPath("spool") + "/deeper", path = TempPath("sent.db");
    std::remove(path.c_str());
    const RunInfo run = SomeRun();
    const std::vector<FrameResult> frames = TwoFrames();
    {
        std::string problem;
        auto spool = Spool::Create(folder, "postgresql://gate@db1/qa", run, problem);
        ASSERT_TRUE(spool) << problem;
        EXPECT_EQ(spool->Path(), folder + "/" + run.uid + ".spool");
        EXPECT_EQ(spool->AddInput(0, InputStart{"a.raw", "file", 640, 512, "", "", "", ""}), "");
        EXPECT_EQ(spool->AddFrames(0, &frames[0], 1), "");
        EXPECT_EQ(spool->AddFrames(1, &frames[1], 1), "");
        EXPECT_EQ(spool->SetEnd(SomeEnd()), "");
        struct stat info {};
        ASSERT_EQ(::stat(spool->Path().c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0600u);
        ASSERT_EQ(::stat(folder.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0700u);
        EXPECT_TRUE(Spool::Waiting(folder, "postgresql://gate@db1/qa").empty());  // alive
    }
    EXPECT_TRUE(Spool::Waiting(folder, "postgresql://gate@db2/qa").empty());  // another database
    auto waiting = Spool::Waiting(folder, "postgresql://gate@db1/qa");
    ASSERT_EQ(waiting.size(), 1u);
    auto db = MustOpen(path);
    uint64_t stored = 0;
    ASSERT_EQ(waiting[0]->SendTo(*db, stored), "");
    EXPECT_EQ(stored, 2u);
    ASSERT_EQ(waiting[0]->SendTo(*db, stored), "");  // a second time adds nothing
    waiting[0]->Remove();
    waiting.clear();
    EXPECT_TRUE(Spool::Waiting(folder, "postgresql://gate@db1/qa").empty());
    Query q(path);
    EXPECT_EQ(q.Rows(kRunQuery), std::vector<std::string>{kEndedRun});
    EXPECT_EQ(q.Rows("SELECT uid = '" + run.uid + "', command_line, label, limits FROM runs"),
              std::vector<std::string>{"1|y16index --db x.db a.raw|SN42|stdDev<=10"});
    EXPECT_EQ(q.Rows("SELECT count(*) FROM problems"), std::vector<std::string>{"2"});
    EXPECT_EQ(q.Rows("SELECT * FROM inputs"),
              std::vector<std::string>{"1|0|a.raw|file|640|512|NULL|NULL|NULL|NULL"});
    EXPECT_EQ(q.Rows(kFramesQuery), kTwoFramesStored);
    std::remove(path.c_str());
}

TEST(ResultsDb, SqliteRefusesFilesItMustNotWriteTo) {
    std::string problem;
    const std::string junk = TempPath("junk.db");
    std::ofstream(junk) << std::string(4096, 'x');
    bool outage = false;
    EXPECT_FALSE(OpenResultsStore(junk, problem, outage));
    EXPECT_EQ(problem, "file is not a database");

    const std::string other = TempPath("other.db");
    std::remove(other.c_str());
    {
        Query q(other);
        sqlite3_exec(q.db, "CREATE TABLE customers (name TEXT)", nullptr, nullptr, nullptr);
    }
    EXPECT_FALSE(OpenResultsStore(other, problem, outage));
    EXPECT_EQ(problem, "not a y16index results database (it holds other tables)");

    {
        Query q(other);
        sqlite3_exec(q.db, "DROP TABLE customers; PRAGMA user_version=99", nullptr, nullptr,
                     nullptr);
    }
    EXPECT_FALSE(OpenResultsStore(other, problem, outage));
    EXPECT_EQ(problem, "the results database has schema version 99, newer than this y16index's 2");
    EXPECT_FALSE(outage);

    // Stores that would keep nothing.
    for (const char* target : {"", ":memory:", "file:x?mode=memory"}) {
        EXPECT_FALSE(OpenResultsStore(target, problem, outage));
        EXPECT_EQ(problem, std::string("an SQLite results database must be a file name, not '") +
                               target + "'");
    }
    std::remove(junk.c_str());
    std::remove(other.c_str());
}

#endif

}  // namespace
