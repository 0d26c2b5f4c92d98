/*
 * Parses the --serve address, decides which Host headers are answered, and starts the server out
 * of its module. ParseServeAddress may yield port 0, but HostAllowed compares port numbers, so it
 * must be given the port really bound.
 */
#include "serve.h"

#include <algorithm>
#include <cctype>

#include "module.h"

namespace y16tool {

namespace {

bool IsIpv4(const std::string& s) {
    int parts = 0, digits = 0;
    for (const char c : s) {
        if (c == '.') {
            if (digits == 0) return false;
            ++parts;
            digits = 0;
        } else if (std::isdigit(static_cast<unsigned char>(c)) && digits < 3) {
            ++digits;
        } else {
            return false;
        }
    }
    return parts == 3 && digits > 0;
}

std::string Lower(std::string s) {
    // The cast matters because tolower is undefined for negative char values.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

bool IsLoopback(const std::string& host) {
    return host == "::1" || host == "localhost" || host.rfind("127.", 0) == 0;
}

}  // namespace

std::string ParseServeAddress(const std::string& text, ServeAddress& address) {
    const std::string bad = "--serve: '" + text + "' is not PORT, :PORT or ADDRESS:PORT";
    std::string host = "127.0.0.1", port = text;
    // Splitting at the last colon leaves [::1] whole in [::1]:8080.
    const size_t colon = text.rfind(':');
    if (colon != std::string::npos) {
        host = text.substr(0, colon);
        port = text.substr(colon + 1);
        if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
            host = host.substr(1, host.size() - 2);
        else if (host.find(':') != std::string::npos)
            return bad + " (an IPv6 address goes in brackets)";
        if (host.empty()) host = "127.0.0.1";
    }
    if (port.empty() || port.size() > 5 ||
        !std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return bad;
    // The checks above leave one to five digits, at most 99999, so stoi cannot throw.
    address.port = std::stoi(port);
    if (address.port > 65535) return bad;
    address.host = host;
    return "";
}

bool HostAllowed(const std::string& hostHeader, const ServeAddress& served,
                 const std::string& machineName) {
    std::string host = Lower(hostHeader), port;
    if (!host.empty() && host.front() == '[') {
        // For [::1]:8080 the bracket closes at index 4, the port starts at 6 and the host becomes
        // ::1.
        const size_t close = host.find(']');
        if (close == std::string::npos) return false;
        if (close + 1 < host.size()) {
            if (host[close + 1] != ':') return false;
            port = host.substr(close + 2);
        }
        host = host.substr(1, close - 1);
    } else {
        const size_t colon = host.rfind(':');
        if (colon != std::string::npos) {
            port = host.substr(colon + 1);
            host = host.substr(0, colon);
        }
    }
    // Browsers leave port 80 out of the header for http.
    if (port.empty()) port = "80";
    if (port != std::to_string(served.port) || host.empty()) return false;
    const std::string own = Lower(served.host);
    if (host == own || IsIpv4(host) || host.find(':') != std::string::npos) return true;
    if (host == "localhost") return IsLoopback(own);
    return !IsLoopback(own) && host == Lower(machineName);
}

std::unique_ptr<Output> ServeOutput(const ServeSettings& settings, std::string& url,
                                    std::string& problem) {
#if Y16INDEX_HAVE_HTTPLIB
    // Loaded only here: the server's library brings OpenSSL, brotli and zlib,
    // which a run without --serve need not load.
    void* entry = ModuleSymbol("serve", "y16index_serve", problem);
    if (!entry) return nullptr;
    // The symbol is a function returning the ServeEntry, hence two calls: one fetches it, the next
    // starts the server.
    return reinterpret_cast<ServeEntry (*)()>(entry)()(settings, url, problem);
#else
    (void)settings;
    (void)url;
    problem = "--serve: this y16index was built without it (needs libcpp-httplib-dev)";
    return nullptr;
#endif
}

}  // namespace y16tool
