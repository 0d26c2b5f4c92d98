/*
 * Serves the live page, its JSON and the metrics over HTTP while the run goes on. StartServer
 * binds the port and hands the server to a LiveServer, which sets up its routes and then listens
 * on a thread of its own. The run feeds the LiveState through BeginInput, Add and Finish, and the
 * request handlers read from it on the threads of ConnectionQueue. That queue marks a thread
 * serving one connection too many, and the pre-routing handler reads the mark and refuses. Finish
 * publishes the end, keeps the page up for the linger time and then stops the server.
 */
#include "serve.h"

#include <httplib.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <functional>
#include <thread>

#include "image.h"
#include "levels.h"
#include "live.h"
#include "look.h"
#include "module.h"
#include "run_info.h"
#include "serve_assets.h"
#include "text.h"

namespace y16tool {

namespace {

// At most this many connections are served at once; a further one gets 503
// at its first request. A silent or slow peer holds its connection no longer
// than the timeouts, and what a connection may send is bounded by the
// library's header limit (8 KiB) and the payload limit: every request is a
// GET without a body.
constexpr size_t kMaxConnections = 8;
// Spare threads on top of the eight, ten in all, so that a refusal can be sent while all eight are
// busy. Connections beyond the ten wait in the queue.
constexpr size_t kRefusingThreads = 2;
// Used for reading, writing and keep-alive alike, so an idle connection gives its thread back
// after two seconds.
constexpr time_t kTimeoutSeconds = 2;
constexpr size_t kMaxPayload = 1024;

// Set on the thread that serves a connection beyond kMaxConnections.
thread_local bool refusingConnection = false;

// The server's task queue: each task is one connection, from its accept to
// its close. It counts them, and marks those beyond the limit for refusal.
class ConnectionQueue : public httplib::TaskQueue {
public:
    // The threads start in the constructor's body, when the members they use are already
    // initialised, including those declared after threads_.
    ConnectionQueue() {
        for (size_t i = 0; i < kMaxConnections + kRefusingThreads; ++i)
            threads_.emplace_back([this] { Work(); });
    }
    // Nothing is turned away here: a connection over the limit must still reach a thread, since
    // that is where its 503 is written.
    void enqueue(std::function<void()> task) override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            tasks_.push_back(std::move(task));
        }
        ready_.notify_one();
    }
    void shutdown() override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // Set under the lock, so a thread that has just found nothing to do cannot miss the
            // wake-up between its test and its wait.
            stopping_ = true;
        }
        ready_.notify_all();
        // The threads must be joined before the vector goes, since destroying a joinable
        // std::thread ends the program.
        for (std::thread& t : threads_) t.join();
    }

private:
    void Work() {
        for (;;) {
            std::function<void()> task;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                ready_.wait(lock, [&] { return stopping_ || !tasks_.empty(); });
                // The wait ends with an empty queue only when stopping, so connections already
                // queued are still served before the threads leave.
                if (tasks_.empty()) return;
                task = std::move(tasks_.front());
                tasks_.pop_front();
                // The count includes this connection, so the ninth sees 9 > 8 and is marked. The
                // mark is set anew for each task because threads are reused, and it holds until
                // the connection closes even if others finish meanwhile.
                refusingConnection = ++active_ > kMaxConnections;
            }
            // Run without the lock; otherwise one connection would hold up the others for as long
            // as it stays open.
            task();
            std::lock_guard<std::mutex> lock(mutex_);
            --active_;
        }
    }

    // Guards tasks_, active_ and stopping_.
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::function<void()>> tasks_;
    std::vector<std::thread> threads_;
    // Connections being served now, not those still queued.
    size_t active_ = 0;
    bool stopping_ = false;
};

// The page: the report's stylesheet, an empty frame panel and tables that
// the script fills from the JSON endpoints, the module, and the script.
std::string PageHtml(const std::string& policy) {
    // The palette goes to the script as one base64 string, its colours laid end to end in palette
    // order. The policy is placed in a double-quoted attribute, so it must hold no double quote
    // itself.
    std::vector<unsigned char> colours;
    for (const Rgb& c : Palette()) colours.insert(colours.end(), c.begin(), c.end());
    std::string s =
        "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
        "<meta http-equiv=\"Content-Security-Policy\" content=\"" +
        policy + "\"><title>y16index live view</title><style>" + ReportStyle() +
        ".frame canvas{display:block;max-width:100%;image-rendering:pixelated}"
        ".light{display:inline-block;width:12px;height:12px;border-radius:6px;margin-right:4px;"
        "vertical-align:middle;background:#bbb}.light.pass{background:#1a7f37}.light.fail{"
        "background:#d62f2f}canvas.plot{width:100%;max-width:360px;height:90px;background:#fff;"
        "border:1px solid #ddd}</style></head><body><h1>y16index live view</h1>"
        "<p class=\"sub\" id=\"y16-run\"></p><div class=\"top\"><figure><div class=\"frame\">"
        "<canvas id=\"y16-canvas\" width=\"1\" height=\"1\"></canvas>"
        "<svg id=\"y16-overlay\" viewBox=\"0 0 1 1\" preserveAspectRatio=\"none\">";
    // The overlay is stretched with the picture, and the non-scaling stroke keeps the outlines two
    // pixels wide at any size.
    for (const char* name : {"a", "b"}) {
        const char* colour = name[0] == 'a' ? "#3df5ff" : "#7dff6a";
        s += std::string("<rect id=\"y16-rect-") + name +
             "\" fill=\"none\" stroke-width=\"2\" vector-effect=\"non-scaling-stroke\" stroke=\"" +
             colour + "\"/><text id=\"y16-label-" + name + "\" fill=\"" + colour + "\">" +
             (name[0] == 'a' ? "A" : "B") + "</text>";
    }
    // The two script elements with other types are not run by the browser; they only carry data.
    // They come before the live script so that they are already in the document when it runs.
    s += "</svg></div><figcaption id=\"y16-caption\"></figcaption><div class=\"live\">"
         "<p class=\"hover\" id=\"y16-hover\">Drag a rectangle to move it, its bottom right "
         "corner to resize it.</p><p><code id=\"y16-args\"></code> <button type=\"button\" "
         "id=\"y16-copy\">Copy</button></p></div></figure><div><h2 id=\"y16-heading\">Latest "
         "frame</h2><table id=\"y16-figures\"></table><h2>Counts</h2><table "
         "id=\"y16-counts\"></table><h2 id=\"y16-dragged-heading\">Figures of the rectangles "
         "as dragged</h2><table id=\"y16-dragged\"></table><h2>Inputs</h2><table "
         "class=\"inputs\" id=\"y16-inputs\"></table></div></div><h2>Last frames</h2><div "
         "class=\"grid\" id=\"y16-plots\"></div><script type=\"application/json\" "
         "id=\"y16-data\">{\"palette\":\"" +
         Base64(colours) +
         "\"}</script><script type=\"application/octet-stream\" id=\"y16-wasm\">" +
         ReportWasmBase64() + "</script><script>" +
         std::string(reinterpret_cast<const char*>(kLiveScript), kLiveScriptSize) +
         "</script></body></html>\n";
    return s;
}

// The latest copy as JSON: where it came from, its stretch (the report's, of
// the samples shown), and the samples in base64, little-endian.
std::string FrameJson(const LiveFrame& f) {
    // Levels come from the thinned samples, so the stretch fits what the page draws, not the
    // samples skipped.
    const Levels levels = FrameLevels(f.samples.data(), f.samples.size());
    const Stretch stretch = StretchOf(levels, f.samples.size());
    // Two bytes a sample: at the limit of 1048576 samples that is 2097152 bytes, or 2796204
    // characters in base64.
    std::vector<unsigned char> bytes(2 * f.samples.size());
    for (size_t k = 0; k < f.samples.size(); ++k) {
        // Split by value, so the order is the same on any machine: 0x1234 is sent as 0x34, 0x12.
        bytes[2 * k] = static_cast<unsigned char>(f.samples[k] & 0xff);
        bytes[2 * k + 1] = static_cast<unsigned char>(f.samples[k] >> 8);
    }
    // The rectangles keep the full frame's coordinates and are not divided by step. The frame's
    // own size, the step and the shown size are sent along so that the page can place them on a
    // thinned picture.
    auto rect = [](const Rect& r) {
        return "[" + std::to_string(r.left) + "," + std::to_string(r.top) + "," +
               std::to_string(r.right) + "," + std::to_string(r.bottom) + "]";
    };
    return "{\"id\":" + std::to_string(f.id) + ",\"run\":" + std::to_string(f.run) +
           ",\"input\":" + JsonString(f.row.input) + ",\"frame\":" + std::to_string(f.row.frame) +
           ",\"width\":" + std::to_string(f.width) + ",\"height\":" + std::to_string(f.height) +
           ",\"step\":" + std::to_string(f.step) +
           ",\"shownWidth\":" + std::to_string(f.shownWidth) +
           ",\"shownHeight\":" + std::to_string(f.shownHeight) +
           ",\"low\":" + std::to_string(stretch.low) + ",\"high\":" + std::to_string(stretch.high) +
           ",\"a\":" + rect(f.row.a) + ",\"b\":" + rect(f.row.b) + ",\"samples\":\"" +
           Base64(bytes) + "\"}";
}

// Joins the run's Output calls to the server. The run's thread calls the overrides, the handlers
// run on the queue's threads, and LiveState's lock keeps the two apart.
class LiveServer : public Output {
public:
    LiveServer(const ServeSettings& settings, std::unique_ptr<httplib::Server> server)
        : settings_(settings), state_(settings.run), server_(std::move(server)) {
        // The routes must be in place before the thread starts, as requests can arrive as soon as
        // it listens.
        Route();
        // listen_after_bind does not return until the server is stopped, so it needs a thread of
        // its own.
        thread_ = std::thread([this] { server_->listen_after_bind(); });
    }
    // Covers a run that never reached Finish. The handlers hold a pointer to this object, so they
    // must have ended before its members are destroyed.
    ~LiveServer() override { Stop(); }

    // ReadsSamples stays false: the samples are read only at most every
    // kCopyInterval, through ReadMapped, so a raw file's frames need no copy.
    void BeginInput(size_t inputIndex, const InputStart& start) override {
        state_.BeginInput(inputIndex, start);
    }
    void Add(const Row& row, const FrameView& frame) override { state_.Add(row, frame); }
    bool Finish(const RunOutcome& outcome) override {
        // First, so that the page and the metrics show the final status and counts during the
        // linger time.
        state_.End(outcome);
        // A live run's Ctrl-C ends the wait too.
        if (settings_.lingerSeconds > 0) SleepUnlessStopped(settings_.lingerSeconds);
        Stop();
        return !Failed();
    }

private:
    void Stop() {
        // After the first call the thread is no longer joinable, so Finish and the destructor can
        // both call this.
        if (!thread_.joinable()) return;
        server_->stop();
        // The listening thread shuts the queue down on its way out, which joins the connection
        // threads; after this no handler is running.
        thread_.join();
    }

    void Route() {
        // Scripts are allowed by hash alone, so the script element in PageHtml must hold exactly
        // the bytes that were hashed, without even an added line break. The wasm source lets the
        // page compile its module, and connect-src lets it fetch from this server.
        const std::string policy =
            "default-src 'none'; img-src data:; style-src 'unsafe-inline'; script-src " +
            ScriptHashSource(kLiveScriptSha256) +
            " 'wasm-unsafe-eval'; connect-src 'self'; base-uri 'none'; form-action 'none'";
        // Built once, since nothing in it depends on the run; what changes is fetched by the
        // script.
        const std::string page = PageHtml(policy);
        const std::string machine = HostName();
        httplib::Server& s = *server_;
        // The library calls this when it starts to listen, and deletes the queue itself.
        s.new_task_queue = [] { return new ConnectionQueue(); };
        s.set_read_timeout(kTimeoutSeconds);
        s.set_write_timeout(kTimeoutSeconds);
        s.set_keep_alive_timeout(kTimeoutSeconds);
        s.set_keep_alive_max_count(1000);
        s.set_payload_max_length(kMaxPayload);
        // Sent with each answer. Without no-store a browser could show an old state as the current
        // one.
        s.set_default_headers({{"Cache-Control", "no-store"},
                               {"X-Content-Type-Options", "nosniff"},
                               {"Referrer-Policy", "no-referrer"},
                               // Only a header can keep the page out of others' frames.
                               {"Content-Security-Policy", policy + "; frame-ancestors 'none'"}});
        // Runs before the routes, so a refused request never reaches the run's state. The
        // connection limit comes first, ahead of looking at what was asked.
        s.set_pre_routing_handler(
            [this, machine](const httplib::Request& req, httplib::Response& res) {
                auto refuse = [&](int status, const char* why) {
                    res.status = status;
                    // Closing at once frees the thread, rather than keeping it for further
                    // requests that would be refused too.
                    res.set_header("Connection", "close");
                    res.set_content(why, "text/plain");
                    return httplib::Server::HandlerResponse::Handled;
                };
                if (refusingConnection) return refuse(503, "too many connections\n");
                if (!HostAllowed(req.get_header_value("Host"), settings_.address, machine))
                    return refuse(421, "this server does not answer for that host name\n");
                // Nothing here changes the station: reading is all there is.
                if (req.method != "GET" && req.method != "HEAD") return refuse(405, "only GET\n");
                return httplib::Server::HandlerResponse::Unhandled;
            });
        s.Get("/", [page](const httplib::Request&, httplib::Response& res) {
            res.set_content(page, "text/html; charset=utf-8");
        });
        s.Get("/api/state", [this](const httplib::Request&, httplib::Response& res) {
            res.set_content(state_.StateJson(), "application/json");
        });
        s.Get("/api/rows", [this](const httplib::Request& req, httplib::Response& res) {
            // A missing or unreadable since becomes 0, which asks for all rows still held. One too
            // large becomes the largest value, which RowsJson clamps to the end.
            const uint64_t since = std::strtoull(req.get_param_value("since").c_str(), nullptr, 10);
            res.set_content(state_.RowsJson(since), "application/json");
        });
        s.Get("/api/frame", [this](const httplib::Request& req, httplib::Response& res) {
            // Holding the pointer keeps this copy alive while it is written out, even if the run
            // publishes a newer one meanwhile.
            const std::shared_ptr<const LiveFrame> frame = state_.Frame();
            const std::string have = req.get_param_value("have");
            // Answers 204 before the first copy, or when the page already has this one: have=5
            // gets nothing while the id is 5 and the whole frame once it is 6.
            if (!frame || (!have.empty() && std::to_string(frame->id) == have)) {
                res.status = 204;
                return;
            }
            res.set_content(FrameJson(*frame), "application/json");
        });
        s.Get("/metrics", [this](const httplib::Request&, httplib::Response& res) {
            // The content type names the Prometheus text format that MetricsText writes.
            res.set_content(state_.MetricsText(), "text/plain; version=0.0.4; charset=utf-8");
        });
    }

    ServeSettings settings_;
    // Declared before server_ and so destroyed after it, because the server's handlers refer to
    // it.
    LiveState state_;
    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
};

// Binds at once (ServeOutput, serve.h).
std::unique_ptr<Output> StartServer(const ServeSettings& settings, std::string& url,
                                    std::string& problem) {
    auto server = std::make_unique<httplib::Server>();
    // A copy, so that the port really bound replaces a requested 0. The Host check and the url
    // both need the real one.
    ServeSettings bound = settings;
    if (settings.address.port == 0) {
        bound.address.port = server->bind_to_any_port(settings.address.host);
        // Both branches mark failure with port 0, which no bound socket has, so a single test
        // below covers them.
        if (bound.address.port < 0) bound.address.port = 0;
    } else if (!server->bind_to_port(settings.address.host, settings.address.port)) {
        bound.address.port = 0;
    }
    // An IPv6 address needs brackets in a URL, or its colons would run into the port's.
    const std::string host = bound.address.host.find(':') != std::string::npos
                                 ? "[" + bound.address.host + "]"
                                 : bound.address.host;
    if (bound.address.port == 0) {
        problem = "--serve: cannot listen on " + host + ":" +
                  std::to_string(settings.address.port) +
                  " (in use by another program, or not an address of this machine)";
        return nullptr;
    }
    url = "http://" + host + ":" + std::to_string(bound.address.port) + "/";
    return std::make_unique<LiveServer>(bound, std::move(server));
}

}  // namespace

}  // namespace y16tool

// This file, with live_state.cpp, is the module y16index-serve.so (module.h):
// what it needs of the tool it takes from the program's exports.
Y16INDEX_MODULE_ENTRY y16tool::ServeEntry y16index_serve() { return y16tool::StartServer; }
