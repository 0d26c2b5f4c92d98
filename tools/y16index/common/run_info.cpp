#include "run_info.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>

namespace y16tool {

const char* const kVersion = Y16INDEX_VERSION;

bool IsPostgresUri(const std::string& target) {
    return target.rfind("postgresql://", 0) == 0 || target.rfind("postgres://", 0) == 0;
}

std::string WithoutPassword(const std::string& target) {
    if (!IsPostgresUri(target)) return target;
    const size_t authority = target.find("://") + 3;
    size_t authorityEnd = target.find_first_of("/?#", authority);
    if (authorityEnd == std::string::npos) authorityEnd = target.size();
    std::string out = target.substr(0, authority);
    const std::string hosts = target.substr(authority, authorityEnd - authority);
    const size_t at = hosts.rfind('@');
    if (at == std::string::npos) {
        out += hosts;
    } else {
        const std::string user = hosts.substr(0, at);
        out += user.substr(0, user.find(':')) + hosts.substr(at);
    }
    // Query parameters, of which password=... is dropped.
    const size_t query = target.find('?', authorityEnd);
    out += target.substr(authorityEnd,
                         query == std::string::npos ? std::string::npos : query - authorityEnd);
    if (query == std::string::npos) return out;
    std::string kept;
    size_t start = query + 1;
    while (start <= target.size()) {
        size_t end = target.find('&', start);
        if (end == std::string::npos) end = target.size();
        const std::string parameter = target.substr(start, end - start);
        if (!parameter.empty() && parameter.rfind("password=", 0) != 0)
            kept += (kept.empty() ? "" : "&") + parameter;
        start = end + 1;
    }
    return kept.empty() ? out : out + "?" + kept;
}

std::string CommandLineText(int argc, char** argv) {
    std::string out;
    for (int i = 0; i < argc; ++i) {
        std::string arg = argv[i];
        // --db=URI as well as a bare URI
        const size_t equals = arg.find('=');
        if (arg.rfind("--", 0) == 0 && equals != std::string::npos)
            arg = arg.substr(0, equals + 1) + WithoutPassword(arg.substr(equals + 1));
        else arg = WithoutPassword(arg);
        if (i > 0) out += ' ';
        const bool plain =
            !arg.empty() && arg.find_first_not_of(
                                "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                "0123456789-_./=:,+@%") == std::string::npos;
        if (plain) {
            out += arg;
            continue;
        }
        out += '\'';
        for (const char c : arg) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
        out += '\'';
    }
    return out;
}

std::string UtcTimestamp() {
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

std::string HostName() {
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0) return "";
    return name;
}

}  // namespace y16tool
