// What a run records about itself: when, where, by which tool, and the
// command line, with the passwords of database URIs left out.
#ifndef Y16INDEX_TOOL_COMMON_RUN_INFO_H
#define Y16INDEX_TOOL_COMMON_RUN_INFO_H

#include <string>

namespace y16tool {

struct RunInfo {
    std::string started;  // UTC, as UtcTimestamp() gives it
    std::string host, toolVersion, commandLine, label, limits;
};

// True for the URIs that name a PostgreSQL server rather than an SQLite file.
bool IsPostgresUri(const std::string& target);

// `target` as it may be shown or stored: a PostgreSQL URI without its password.
std::string WithoutPassword(const std::string& target);

// The command line as one string, each argument quoted for a POSIX shell
// where needed, with passwords removed from database URIs.
std::string CommandLineText(int argc, char** argv);

// Now, in UTC: 2026-03-01T12:34:56.789Z.
std::string UtcTimestamp();

// This machine's name, for the runs table and the JUnit suites.
std::string HostName();

// The tool's version, the library's.
extern const char* const kVersion;

}  // namespace y16tool

#endif
