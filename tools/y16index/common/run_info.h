// What a run records about itself: when, where, by which tool, and the
// command line, with nothing of a database's connection string but its
// server, database and user.
#ifndef Y16INDEX_TOOL_COMMON_RUN_INFO_H
#define Y16INDEX_TOOL_COMMON_RUN_INFO_H

#include <string>

namespace y16tool {

struct RunInfo {
    std::string started;  // UTC, as UtcTimestamp() gives it
    std::string host, toolVersion, commandLine, label, limits;
    // 32 lowercase hex digits, so that a run sent again later (from a spool)
    // is known and stored once.
    std::string uid;
    std::string station;       // --station, the host name when not given
    std::string operatorName;  // --operator; "" when not given
};

// A new run's uid: 128 random bits.
std::string NewRunUid();

// True for what names a PostgreSQL server rather than an SQLite file: a
// postgresql:// or postgres:// URI, or a key=value connection string (one
// that begins with a word and "=", as "host=db1 dbname=qa" does; an SQLite
// file of such a name is given as ./NAME).
bool IsPostgresConnection(const std::string& target);

// "" or why `path` names no SQLite results file: only a file keeps results,
// and an in-memory database or a URI's options (mode=memory, immutable)
// would take them and keep nothing.
std::string SqliteFileProblem(const std::string& path);

// The parts of a PostgreSQL connection string that may be shown and stored.
struct PostgresTarget {
    std::string host, port, dbname, user;
};

// Those parts as a postgresql:// URI that names the same server, database
// and user, and nothing else of the connection string.
std::string PostgresDescription(const PostgresTarget& target);

// `target` as it may be shown or stored: an SQLite path as it is; a PostgreSQL
// connection string as PostgresDescription() of what libpq reads in it (the
// module y16index-postgres.so parses it), or kHiddenConnection where it
// cannot be read.
std::string WithoutPassword(const std::string& target);
extern const char* const kHiddenConnection;

// The command line as one string, each argument quoted for a POSIX shell
// where needed, with each --db value as WithoutPassword() gives it.
std::string CommandLineText(int argc, char** argv);

// Now, in UTC: 2026-03-01T12:34:56.789Z.
std::string UtcTimestamp();

// This machine's name, for the runs table and the JUnit suites.
std::string HostName();

// The tool's version, the library's.
extern const char* const kVersion;

}  // namespace y16tool

#endif
