/*
 * Serves the preview page, its JSON description and rendered PNG frames over HTTP on the loopback
 * address. The constructor installs limits and handlers and binds the port; Run then blocks,
 * serving requests, until Stop is called from another thread. A request first passes the
 * pre-routing checks on its headers, then reaches a route. A frame request goes on through
 * FrameOptions, the gate and PreviewFrames::Render. Refusals go through Refuse, which answers with
 * a status and one line of plain text.
 */
#include "tool/PreviewServer.h"

#include <httplib.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <string_view>

#include "tool/Compose.h"
#include "tool/Failure.h"
#include "tool/LatestWins.h"
#include "tool/PreviewPage.h"

namespace dravelin::tool {

namespace {

// Loopback, so only programs on this machine can connect. The Host check and Url use the same text
// and have to agree with it.
constexpr const char* kAddress = "127.0.0.1";
// Two renders at once: a full-resolution frame after a drag need not wait
// for the last small one, and each render already uses every core.
constexpr int kRendersInFlight = 2;
constexpr size_t kMaxReasonLength = 200;
// The library itself refuses a request line or a header line over 8 KiB.
constexpr size_t kMaxHeaders = 64;
constexpr size_t kMaxHeaderBytes = 16 * 1024;
// The only names a query may turn into options; without this list a request could set others, such
// as --lib or --input.
constexpr std::array<std::string_view, 6> kFrameParameters = {
    "completion", "center", "reverse", "quality", "downsample", "background"};

// The frame a query asks for, checked by the render command's own rules.
Options FrameOptions(const Options& base, const httplib::Params& params) {
    // The query is rewritten as a render command line: completion=0.5 and downsample=2 become
    // "render --output frame.png --completion 0.5 --downsample 2". It is only parsed, so no
    // frame.png is written.
    std::vector<std::string> args = {"render", "--output", "frame.png"};
    for (const auto& [key, value] : params) {
        if (std::find(kFrameParameters.begin(), kFrameParameters.end(), key) ==
            kFrameParameters.end()) {
            throw UsageError("unknown parameter '" + key + "'");
        }
        // Params is a multimap and keeps repeated keys; a repeat is refused rather than one value
        // being picked.
        if (params.count(key) > 1) {
            throw UsageError("parameter '" + key + "' is given more than once");
        }
        // On the command line --reverse is a flag without a value, so 1 becomes the bare flag and
        // 0 adds nothing.
        if (key == "reverse") {
            if (value != "0" && value != "1") {
                throw UsageError("reverse: '" + value + "' is not 0 or 1");
            }
            if (value == "1") args.push_back("--reverse");
            continue;
        }
        if (key == "background" && !BackgroundWord(value)) {
            throw UsageError("background: '" + value + "' is not none, checker or a colour");
        }
        args.insert(args.end(), {"--" + key, value});
    }
    if (params.count("completion") == 0) {
        throw UsageError("completion is missing");
    }
    const Options parsed = ParseCommandLine(args).options;
    // Input, library and limits stay those the preview was started with. A setting missing from
    // the query takes the parser's default, not the preview's own, except for the background,
    // which is copied only when given.
    Options frame = base;
    frame.completion = parsed.completion;
    frame.center_x = parsed.center_x;
    frame.center_y = parsed.center_y;
    frame.reverse = parsed.reverse;
    frame.low_quality = parsed.low_quality;
    frame.downsample_x = parsed.downsample_x;
    frame.downsample_y = parsed.downsample_y;
    if (params.count("background") != 0) frame.background = parsed.background;
    return frame;
}

// One printable line, however the request spelled its values.
std::string Reason(const std::string& text) {
    std::string line;
    // A line break inside a value becomes '?', so the answer stays one line. A text of 250 bytes
    // is cut to 200, then gets "..." and the newline, 204 bytes in all.
    for (const char c : text.substr(0, kMaxReasonLength)) {
        line += static_cast<unsigned char>(c) < 0x20 || c == 0x7f ? '?' : c;
    }
    if (text.size() > kMaxReasonLength) line += "...";
    return line + "\n";
}

// The body always has at least its newline, which is how the error handler knows that a reason has
// been given.
void Refuse(httplib::Response& res, int status, const std::string& reason) {
    res.status = status;
    res.set_content(Reason(reason), "text/plain; charset=utf-8");
}

// Reasons for errors that arrive without a body, such as those the library raises before any route
// runs.
const char* DefaultReason(int status) {
    switch (status) {
        case 400:
            return "bad request: malformed, or a header line over 8 KiB";
        case 404:
            return "not found: the preview serves /, /frame.png and /info";
        case 413:
            return "the request has a body; the preview takes none";
        case 414:
            return "the request line is too long";
        default:
            return "the request failed";
    }
}

}  // namespace

struct PreviewServer::Impl {
    // Held by reference: the PreviewFrames must outlive the server.
    PreviewFrames& frames;
    httplib::Server server;
    LatestWins gate{kRendersInFlight};
    // Set once by the constructor, before Run starts handling requests, so handlers read it
    // without a lock.
    int port = 0;

    explicit Impl(PreviewFrames& f) : frames(f) {}

    void Frame(const httplib::Request& req, httplib::Response& res) {
        Options frame;
        try {
            frame = FrameOptions(frames.options(), req.params);
        } catch (const Failure& f) {
            return Refuse(res, 400, f.what());
        }
        // Entered only after the query has been checked, so a malformed request takes no pass. The
        // pass is held until this function returns, through both rendering and encoding.
        const LatestWins::Pass pass = gate.Enter();
        if (!pass) {
            res.set_header("Retry-After", "0");
            return Refuse(res, 503, "superseded by a newer frame request");
        }
        try {
            const PreviewFrame f = frames.Render(frame);
            char ms[32];
            // Milliseconds with three decimals: 0.0123456 s is sent as 12.346.
            std::snprintf(ms, sizeof ms, "%.3f", f.render_time.count() * 1000.0);
            res.set_header("X-Render-Time-Ms", ms);
            res.set_header("X-Frame-Size",
                           std::to_string(f.width) + "x" + std::to_string(f.height));
            res.set_content(f.png, "image/png");
        } catch (const Failure& f) {
            // A usage Failure is the request's fault and gets 400; other Failures get 500.
            // Exceptions caught by neither clause end in the server's exception handler.
            Refuse(res, f.kind() == FailureKind::kUsage ? 400 : 500, f.what());
        } catch (const std::bad_alloc&) {
            Refuse(res, 500, "out of memory");
        }
    }
};

PreviewServer::PreviewServer(PreviewFrames& frames, int port)
    : impl_(std::make_unique<Impl>(frames)) {
    httplib::Server& s = impl_->server;
    // The handlers capture this plain pointer. They are stored in the server inside the same Impl,
    // so it stays valid as long as they do.
    Impl* impl = impl_.get();
    // The library's default, SO_REUSEPORT, would let another process bind
    // the same port and take a share of the page's requests.
    s.set_socket_options([](socket_t sock) {
        // Lets a restarted preview bind its port again while old connections are still in
        // TIME_WAIT.
        int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    s.set_payload_max_length(1024);
    // A client that stalls or sits idle gives its thread back after five seconds.
    s.set_read_timeout(5, 0);
    s.set_write_timeout(5, 0);
    s.set_keep_alive_timeout(5);
    s.set_pre_routing_handler([impl](const httplib::Request& req, httplib::Response& res) {
        // Pages of other sites reach 127.0.0.1 under names of their own
        // (DNS rebinding); only the address the server printed is ours.
        const std::string own = std::string(kAddress) + ":" + std::to_string(impl->port);
        // The port is read for each request because it is not yet known when this handler is
        // installed. A missing Host header reads as empty and is refused, and so is localhost in
        // place of the number.
        if (req.get_header_value("Host") != own) {
            Refuse(res, 403, "the Host header must be " + own);
            return httplib::Server::HandlerResponse::Handled;
        }
        // A page of another origin may still make the browser send a
        // request here with our Host header (an <img>, a form); browsers
        // say so in Sec-Fetch-Site. Only the page itself may ask for
        // frames and /info; a link from elsewhere may open the page.
        const std::string site = req.get_header_value("Sec-Fetch-Site");
        // A client that does not send the header, such as a command-line tool, gives an empty
        // string and passes, as do "same-origin" and "none".
        const bool elsewhere = site == "cross-site" || site == "same-site";
        if (elsewhere &&
            !(req.path == "/" && req.get_header_value("Sec-Fetch-Mode") == "navigate")) {
            Refuse(res, 403, "requests from other sites' pages are refused");
            return httplib::Server::HandlerResponse::Handled;
        }
        size_t bytes = 0;
        for (const auto& [name, value] : req.headers) bytes += name.size() + value.size() + 4;
        if (req.headers.size() > kMaxHeaders || bytes > kMaxHeaderBytes) {
            Refuse(res, 431,
                   "more than " + std::to_string(kMaxHeaders) + " headers or " +
                       std::to_string(kMaxHeaderBytes / 1024) + " KiB of them");
            return httplib::Server::HandlerResponse::Handled;
        }
        res.set_header("Cache-Control", "no-store");
        res.set_header("X-Content-Type-Options", "nosniff");
        // Unhandled lets the request go on to its route, with the two headers above already set.
        return httplib::Server::HandlerResponse::Unhandled;
    });
    s.Get("/", [](const httplib::Request&, httplib::Response& res) {
        // Scripts and styles have to be inline in the page, and it may connect only to this
        // server. A page that loads anything else needs a change here too. frame-ancestors and
        // X-Frame-Options both keep it out of other pages' frames.
        res.set_header("Content-Security-Policy",
                       "default-src 'none'; img-src 'self' blob:; style-src 'unsafe-inline'; "
                       "script-src 'unsafe-inline'; connect-src 'self'; frame-ancestors 'none'");
        res.set_header("X-Frame-Options", "DENY");
        res.set_header("Referrer-Policy", "no-referrer");
        // The length is passed explicitly, so the page's bytes need no terminating null.
        res.set_content(std::string(reinterpret_cast<const char*>(kPreviewPage), kPreviewPageSize),
                        "text/html; charset=utf-8");
    });
    s.Get("/info", [impl](const httplib::Request& req, httplib::Response& res) {
        if (!req.params.empty()) return Refuse(res, 400, "/info takes no parameters");
        res.set_content(impl->frames.InfoJson(), "application/json");
    });
    s.Get("/frame.png",
          [impl](const httplib::Request& req, httplib::Response& res) { impl->Frame(req, res); });
    s.set_error_handler(
        httplib::Server::HandlerWithResponse([](const httplib::Request&, httplib::Response& res) {
            // A body means that Refuse has already run, and its more exact reason is kept.
            if (!res.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
            Refuse(res, res.status, DefaultReason(res.status));
            return httplib::Server::HandlerResponse::Handled;
        }));
    s.set_exception_handler([](const httplib::Request&, httplib::Response& res,
                               std::exception_ptr) { Refuse(res, 500, "internal error"); });

    // Port 0 lets the system choose a free one. Binding here and not in Run makes the real port
    // available to Url before serving starts.
    if (port == 0) {
        impl_->port = s.bind_to_any_port(kAddress);
    } else if (s.bind_to_port(kAddress, port)) {
        impl_->port = port;
    }
    // Catches both failures: bind_to_any_port returns a negative number, and a failed bind_to_port
    // leaves the initial 0.
    if (impl_->port <= 0) {
        throw Failure("cannot listen on " + std::string(kAddress) + ":" + std::to_string(port) +
                      (port == 0 ? "" : " (is the port in use?)"));
    }
}

// Defined here because Impl is complete only in this file, and unique_ptr needs the whole type to
// delete it.
PreviewServer::~PreviewServer() = default;

int PreviewServer::port() const { return impl_->port; }

std::string PreviewServer::Url() const {
    return "http://" + std::string(kAddress) + ":" + std::to_string(impl_->port) + "/";
}

void PreviewServer::Run() {
    // Blocks until the server is stopped; false means that it ended with an error.
    if (!impl_->server.listen_after_bind()) {
        throw Failure("the preview server stopped unexpectedly");
    }
}

// Meant to be called from another thread, since the one in Run is blocked; Run then returns
// normally.
void PreviewServer::Stop() { impl_->server.stop(); }

}  // namespace dravelin::tool
