// The production gate's parts on their own: limits and verdicts, XML text,
// connection strings kept out of what is stored, and the SQLite results file.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>

#include <unistd.h>

#include "limits.h"
#include "results_db.h"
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
    return RunInfo{UtcTimestamp(), "station-4", "1.0.0", "y16index --db x.db a.raw",
                   "SN42",         "stdDev<=10"};
}

struct Query {
    sqlite3* db = nullptr;
    explicit Query(const std::string& path) { sqlite3_open(path.c_str(), &db); }
    ~Query() { sqlite3_close(db); }
    // Each row's columns as text ("NULL" for NULL), doubles as their exact bits in hex.
    std::vector<std::string> Rows(const char* sql) {
        std::vector<std::string> rows;
        sqlite3_stmt* s = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(db, sql, -1, &s, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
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

TEST(ResultsDb, SqliteKeepsDoublesExactNanAsNullAndMarksRuns) {
    const std::string path = TempPath("results.db");
    std::remove(path.c_str());
    std::string problem;
    {
        auto db = OpenResultsDb(path, SomeRun(), problem);
        ASSERT_TRUE(db) << problem;
        FrameResult f;
        f.file = "caf\xE9.raw";
        f.figures = IndexofY16{7, 6001, 0.1 + 0.2, std::nextafter(1.0, 2.0), kNan};
        f.judged = true;
        f.passed = false;
        f.failed = "contrastToNoise>=3";
        EXPECT_EQ(db->Add(f), "");
        f.frame = 1;
        f.figures = IndexofY16{-2147483647 - 1, 0, 5e-324, kInf, -kInf};
        f.judged = false;
        EXPECT_EQ(db->Add(f), "");
        EXPECT_EQ(db->CommitBatch(), "");
        Query q(path);
        EXPECT_EQ(q.Rows("SELECT status, finished FROM runs"),
                  std::vector<std::string>{"incomplete|NULL"});
        EXPECT_EQ(db->Finish(UtcTimestamp()), "");
    }
    // A second run adds to the same tables.
    ASSERT_TRUE(OpenResultsDb(path, SomeRun(), problem)) << problem;
    Query q(path);
    EXPECT_EQ(q.Rows("PRAGMA user_version"), std::vector<std::string>{"1"});
    EXPECT_EQ(q.Rows("PRAGMA journal_mode"), std::vector<std::string>{"wal"});
    EXPECT_EQ(q.Rows("SELECT id, status, label, limits, host FROM runs ORDER BY id"),
              (std::vector<std::string>{"1|complete|SN42|stdDev<=10|station-4",
                                        "2|incomplete|SN42|stdDev<=10|station-4"}));
    EXPECT_EQ(
        q.Rows("SELECT run_id, hex(file), frame, halfDiff, mean, stdDev, nonUniformity, "
               "contrastToNoise,"
               " verdict, failed FROM frames ORDER BY frame"),
        (std::vector<std::string>{"1|636166E92E726177|0|7|40b7710000000000|3fd3333333333334|"
                                  "3ff0000000000001|NULL|fail|contrastToNoise>=3",
                                  "1|636166E92E726177|1|-2147483648|0000000000000000|"
                                  "0000000000000001|7ff0000000000000|fff0000000000000|NULL|NULL"}));
    std::remove(path.c_str());
}

TEST(ResultsDb, SqliteRefusesFilesItMustNotWriteTo) {
    std::string problem;
    const std::string junk = TempPath("junk.db");
    std::ofstream(junk) << std::string(4096, 'x');
    EXPECT_FALSE(OpenResultsDb(junk, SomeRun(), problem));
    EXPECT_EQ(problem, "file is not a database");

    const std::string other = TempPath("other.db");
    std::remove(other.c_str());
    {
        Query q(other);
        sqlite3_exec(q.db, "CREATE TABLE customers (name TEXT)", nullptr, nullptr, nullptr);
    }
    EXPECT_FALSE(OpenResultsDb(other, SomeRun(), problem));
    EXPECT_EQ(problem, "not a y16index results database (it holds other tables)");

    {
        Query q(other);
        sqlite3_exec(q.db, "DROP TABLE customers; PRAGMA user_version=99", nullptr, nullptr,
                     nullptr);
    }
    EXPECT_FALSE(OpenResultsDb(other, SomeRun(), problem));
    EXPECT_EQ(problem, "the results database has schema version 99, newer than this y16index's 1");

    // Stores that would keep nothing.
    for (const char* target : {"", ":memory:", "file:x?mode=memory"}) {
        EXPECT_FALSE(OpenResultsDb(target, SomeRun(), problem));
        EXPECT_EQ(problem, std::string("an SQLite results database must be a file name, not '") +
                               target + "'");
    }
    std::remove(junk.c_str());
    std::remove(other.c_str());
}

#endif

}  // namespace
