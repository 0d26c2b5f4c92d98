// --serve: a live view of the run in a browser, and /metrics for monitoring,
// served while the run goes on. The run never waits for a connection.
#ifndef Y16INDEX_TOOL_SERVE_SERVE_H
#define Y16INDEX_TOOL_SERVE_SERVE_H

#include <memory>
#include <string>

#include "live_state.h"
#include "output.h"

namespace y16tool {

// Where to listen: "PORT", ":PORT" or "ADDR:PORT" ("[ADDR]:PORT" for IPv6);
// the address is 127.0.0.1 when none is given. Port 0 takes a free one.
struct ServeAddress {
    std::string host;
    int port = 0;
};
// "" or the problem with `text`.
std::string ParseServeAddress(const std::string& text, ServeAddress& address);

// Whether a request's Host header names this server: the port it listens on
// with its own address, an IP address (no name that DNS could point here), the
// machine's name or, on loopback, localhost. Anything else may be a page of
// another site, rebound to this address.
bool HostAllowed(const std::string& hostHeader, const ServeAddress& served,
                 const std::string& machineName);

struct ServeSettings {
    ServeAddress address;
    double lingerSeconds = 0;  // the page stays up this long after the run's end
    ServeRun run;
};

// Binds at once, so that a taken port is said before any frame is read:
// returns null and the problem when it cannot. `url` is where it serves.
// The server is the module y16index-serve.so (module.h), loaded here.
std::unique_ptr<Output> ServeOutput(const ServeSettings& settings, std::string& url,
                                    std::string& problem);

// What the module gives the program: the server's ServeOutput.
using ServeEntry = std::unique_ptr<Output> (*)(const ServeSettings& settings, std::string& url,
                                               std::string& problem);

}  // namespace y16tool

#endif
