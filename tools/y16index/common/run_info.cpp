/*
 * Gathers what a run records about itself as plain strings: its command line, start time, uid,
 * host and the results database it names. Connection strings go through one path: CommandLineText
 * passes each --db value to WithoutPassword, which uses IsPostgresConnection to tell a server from
 * an SQLite path. The functions keep no state between calls.
 */
#include "run_info.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <random>

#include "module.h"

namespace y16tool {

// The header's extern declaration gives this constant and kHiddenConnection external linkage; a
// namespace-scope const is otherwise private to its source file.
const char* const kVersion = Y16INDEX_VERSION;

const char* const kHiddenConnection = "(connection string not shown)";

namespace {

const char* const kSpaces = " \t\n\r\f\v";

// Plain ranges rather than isalnum, so the locale cannot change what counts as a letter.
bool IsAsciiAlnum(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Every byte percent-encoded but the unreserved ones and those in `keep`.
std::string UriEncoded(const std::string& text, const std::string& keep) {
    static const char* const kHex = "0123456789ABCDEF";
    std::string out;
    for (const unsigned char c : text) {
        if (IsAsciiAlnum(c) ||
            std::string("-._~").find(static_cast<char>(c)) != std::string::npos ||
            keep.find(static_cast<char>(c)) != std::string::npos) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            // `c` is unsigned, so both halves index 0 to 15: a space (0x20) gives "%20".
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

// A host name or IPv4 address with at most one numeric port goes where a
// URI's reader expects them; sockets, IPv6 addresses and lists go as
// parameters, which take them as they are.
bool FitsAuthority(const PostgresTarget& t) {
    if (t.host.empty()) return false;
    for (const unsigned char c : t.host)
        if (!IsAsciiAlnum(c) && c != '.' && c != '-') return false;
    // An empty port passes too; a list such as "5432,5433" fails on its comma.
    return t.port.find_first_not_of("0123456789") == std::string::npos;
}

std::string ShellQuoted(const std::string& arg) {
    // An empty argument is quoted as '', or it would vanish from the command line.
    const bool plain = !arg.empty() && arg.find_first_not_of(
                                           "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                           "0123456789-_./=:,+@%") == std::string::npos;
    if (plain) return arg;
    std::string out = "'";
    // A single quote cannot stand inside single quotes, so each one closes the string, adds an
    // escaped quote and reopens it: it's becomes 'it'\''s'.
    for (const char c : arg) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

}  // namespace

std::string SqliteFileProblem(const std::string& path) {
    if (path.empty() || path == ":memory:" || path.rfind("file:", 0) == 0)
        return "an SQLite results database must be a file name, not '" + path + "'";
    return "";
}

bool IsPostgresConnection(const std::string& target) {
    if (target.rfind("postgresql://", 0) == 0 || target.rfind("postgres://", 0) == 0) return true;
    const size_t word = target.find_first_not_of(kSpaces);
    if (word == std::string::npos) return false;
    // In "host = db1" the word ends at 4 and the next non-space is "=", so it is a connection;
    // "./host=db1" starts with no letter and stays a file.
    const size_t wordEnd =
        target.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ_", word);
    if (wordEnd == word || wordEnd == std::string::npos) return false;
    const size_t next = target.find_first_not_of(kSpaces, wordEnd);
    return next != std::string::npos && target[next] == '=';
}

std::string PostgresDescription(const PostgresTarget& t) {
    std::string out = "postgresql://", query;
    if (!t.user.empty()) out += UriEncoded(t.user, "") + "@";
    if (FitsAuthority(t)) {
        out += t.host + (t.port.empty() ? "" : ":" + t.port);
    } else {
        if (!t.host.empty()) query = "host=" + UriEncoded(t.host, "/:,");
        if (!t.port.empty())
            query += (query.empty() ? "port=" : "&port=") + UriEncoded(t.port, ",");
    }
    if (!t.dbname.empty()) out += "/" + UriEncoded(t.dbname, "");
    return query.empty() ? out : out + "?" + query;
}

// libpq, and so its parser, is in the module y16index-postgres.so; a run
// that names a PostgreSQL database loads it anyway.
std::string WithoutPassword(const std::string& target) {
    if (!IsPostgresConnection(target)) return target;
    using Describe = std::string (*)(const std::string& connection, std::string& problem);
    std::string problem;
    void* entry = ModuleSymbol("postgres", "y16index_postgres_describe", problem);
    // The module's symbol is a function that returns the describing function, hence two calls in a
    // row. A missing symbol and an empty description both end in kHiddenConnection.
    const std::string shown =
        entry ? reinterpret_cast<Describe (*)()>(entry)()(target, problem) : std::string();
    return shown.empty() ? kHiddenConnection : shown;
}

std::string CommandLineText(int argc, char** argv) {
    std::string out;
    for (int i = 0; i < argc; ++i) {
        std::string arg = argv[i];
        // Replaced before quoting, since the replacement may itself need quotes, as
        // kHiddenConnection does with its spaces.
        if (arg.rfind("--db=", 0) == 0) arg = "--db=" + WithoutPassword(arg.substr(5));
        out += (i > 0 ? " " : "") + ShellQuoted(arg);
        // The separate form takes the next argument here, and ++i keeps the loop from adding it
        // again unfiltered. A final --db without a value is written alone.
        if (arg == "--db" && i + 1 < argc) out += " " + ShellQuoted(WithoutPassword(argv[++i]));
    }
    return out;
}

std::string UtcTimestamp() {
    // Seconds and milliseconds come from this one reading, so they cannot belong to different
    // moments.
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    const auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() %
        1000;
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[80];  // room for any int the compiler cannot rule out
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900,
                  utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                  static_cast<int>(millis));
    return text;
}

std::string NewRunUid() {
    std::random_device random;  // the kernel's generator on Linux
    static const char* const kHex = "0123456789abcdef";
    std::string uid;
    // Each draw gives 32 bits, eight hex digits, so four draws fill the uid.
    while (uid.size() < 32) {
        const unsigned bits = random();
        for (int shift = 0; shift < 32 && uid.size() < 32; shift += 4)
            uid += kHex[(bits >> shift) & 15];
    }
    return uid;
}

std::string HostName() {
    char name[256] = {};
    // The zeroed last byte is kept out of the call, so a name cut to fit still ends there.
    if (gethostname(name, sizeof name - 1) != 0) return "";
    return name;
}

}  // namespace y16tool
