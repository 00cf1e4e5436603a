#include "tool/preview/PreviewServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <list>
#include <mutex>
#include <optional>
#include <string_view>

#include "tool/base/Failure.h"
#include "tool/composite/Background.h"
#include "tool/preview/EditRoutes.h"
#include "tool/preview/PreviewPage.h"

namespace dravelin::tool {

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;
using Clock = std::chrono::steady_clock;

constexpr const char* kAddress = "127.0.0.1";
constexpr size_t kMaxReasonLength = 200;
constexpr size_t kMaxLineBytes = 8 * 1024;  // the request target, one header line
constexpr size_t kMaxHeaders = 64;
constexpr size_t kMaxHeaderBytes = 16 * 1024;
constexpr size_t kMaxBodyBytes = 1024;
// What the library may hold for one connection, the header block being read
// included: past it the request gets 431 unread, so a flood of header lines
// costs no more than this.
constexpr size_t kConnectionMemory = 64 * 1024;
// Open connections; at the cap a new one displaces the one that has waited
// longest for its header block, so none can keep others out by dripping.
constexpr size_t kMaxConnections = 64;
// The library's own count includes the connections cut and not yet closed,
// which a burst of new ones leaves many of.
constexpr unsigned kLibraryConnections = 16 * kMaxConnections;
// Time for a connection's header block, from its opening or the end of its
// last answer, however the bytes trickle in.
constexpr auto kHeaderTime = std::chrono::seconds(5);
// Silence while an answer is being sent (the library's own timeout).
constexpr unsigned kIdleSeconds = 10;
constexpr std::array<std::string_view, 6> kFrameParameters = {
    "completion", "center", "reverse", "quality", "downsample", "background"};

bool SameWord(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; };
               return lower(x) == lower(y);
           });
}

size_t Count(const Pairs& pairs, std::string_view key, bool any_case) {
    return std::count_if(pairs.begin(), pairs.end(), [&](const auto& p) {
        return any_case ? SameWord(p.first, key) : p.first == key;
    });
}

const std::string* Header(const Pairs& headers, std::string_view name) {
    for (const auto& [key, value] : headers) {
        if (SameWord(key, name)) return &value;
    }
    return nullptr;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// %XX decoded (a malformed escape stays as it is), and '+' as a space in a query.
std::string Decoded(std::string_view text, bool query) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && HexDigit(text[i + 1]) >= 0 &&
            HexDigit(text[i + 2]) >= 0) {
            out += static_cast<char>(HexDigit(text[i + 1]) * 16 + HexDigit(text[i + 2]));
            i += 2;
        } else {
            out += query && text[i] == '+' ? ' ' : text[i];
        }
    }
    return out;
}

Pairs QueryParameters(std::string_view query) {
    Pairs params;
    while (!query.empty()) {
        const size_t end = std::min(query.find('&'), query.size());
        const std::string_view item = query.substr(0, end);
        query.remove_prefix(std::min(end + 1, query.size()));
        if (item.empty()) continue;
        const size_t equals = std::min(item.find('='), item.size());
        params.emplace_back(Decoded(item.substr(0, equals), true),
                            Decoded(item.substr(std::min(equals + 1, item.size())), true));
    }
    return params;
}

// A failure's text is a C string, which would end at a NUL.
std::string Shown(std::string text) {
    std::replace(text.begin(), text.end(), '\0', '?');
    return text;
}

// The frame a query asks for, checked by the render command's own rules.
Options FrameOptions(const Options& base, const Pairs& params) {
    std::vector<std::string> args = {"render", "--output", "frame.png"};
    for (const auto& [key, value] : params) {
        if (std::find(kFrameParameters.begin(), kFrameParameters.end(), key) ==
            kFrameParameters.end()) {
            throw UsageError("unknown parameter '" + Shown(key) + "'");
        }
        if (Count(params, key, false) > 1) {
            throw UsageError("parameter '" + key + "' is given more than once");
        }
        // The command line's rules take no NUL either.
        if (value.find('\0') != std::string::npos) {
            throw UsageError(key + ": '" + Shown(value) + "' has a NUL byte");
        }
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
    if (Count(params, "completion", false) == 0) {
        throw UsageError("completion is missing");
    }
    const Options parsed = ParseCommandLine(args).options;
    Options frame = base;
    frame.completion = parsed.completion;
    frame.center_x = parsed.center_x;
    frame.center_y = parsed.center_y;
    frame.reverse = parsed.reverse;
    frame.low_quality = parsed.low_quality;
    frame.downsample_x = parsed.downsample_x;
    frame.downsample_y = parsed.downsample_y;
    if (Count(params, "background", false) != 0) frame.background = parsed.background;
    return frame;
}

// One printable line, however the request spelled its values.
std::string Reason(const std::string& text) {
    std::string line;
    for (const char c : text.substr(0, kMaxReasonLength)) {
        line += static_cast<unsigned char>(c) < 0x20 || c == 0x7f ? '?' : c;
    }
    if (text.size() > kMaxReasonLength) line += "...";
    return line + "\n";
}

PreviewResponse Refusal(int status, const std::string& reason) {
    PreviewResponse res;
    res.status = status;
    res.headers.emplace_back("Content-Type", "text/plain; charset=utf-8");
    res.body = Reason(reason);
    return res;
}

PreviewResponse Content(std::string body, const char* type) {
    PreviewResponse res;
    res.headers.emplace_back("Content-Type", type);
    res.body = std::move(body);
    return res;
}

// The refusal of a request past the limits of its header block, if it is.
std::optional<PreviewResponse> OverLimits(const PreviewRequest& req) {
    if (req.target.size() > kMaxLineBytes) return Refusal(414, "the request line is too long");
    size_t bytes = 0;
    for (const auto& [name, value] : req.headers) {
        if (name.size() + 2 + value.size() > kMaxLineBytes) {
            return Refusal(400, "bad request: a header line over 8 KiB");
        }
        bytes += name.size() + value.size() + 4;
    }
    if (req.headers.size() > kMaxHeaders || bytes > kMaxHeaderBytes) {
        return Refusal(431, "more than " + std::to_string(kMaxHeaders) + " headers or " +
                                std::to_string(kMaxHeaderBytes / 1024) + " KiB of them");
    }
    const std::string* length = Header(req.headers, "Content-Length");
    if (Header(req.headers, "Transfer-Encoding") != nullptr ||
        (length != nullptr &&
         (length->size() > 6 || std::atol(length->c_str()) > static_cast<long>(kMaxBodyBytes)))) {
        return Refusal(413, "the request has a body; the preview takes none");
    }
    return std::nullopt;
}

}  // namespace

PreviewHandler::PreviewHandler(PreviewFrames& frames, int port, EditRoutes* edit)
    : frames_(frames),
      edit_(edit),
      host_(std::string(kAddress) + ":" + std::to_string(port)),
      gate_(kRendersAtOnce) {}

PreviewResponse PreviewHandler::Handle(const PreviewRequest& req) {
    PreviewResponse res;
    try {
        if (std::optional<PreviewResponse> refused = OverLimits(req)) {
            res = std::move(*refused);
        } else {
            // Pages of other sites reach 127.0.0.1 under names of their own
            // (DNS rebinding); only the address the server printed is ours.
            const std::string* host = Header(req.headers, "Host");
            const std::string* site = Header(req.headers, "Sec-Fetch-Site");
            const std::string* mode = Header(req.headers, "Sec-Fetch-Mode");
            const std::string_view target = req.target;
            const size_t mark = std::min(target.find('?'), target.size());
            const std::string path = Decoded(target.substr(0, mark), false);
            const std::string_view query = target.substr(std::min(mark + 1, target.size()));
            // A page of another origin may still make the browser send a
            // request here with our Host header (an <img>, a form); browsers
            // say so in Sec-Fetch-Site. Only the page itself may ask for
            // frames and /info; a link from elsewhere may open the page.
            const bool elsewhere =
                site != nullptr && (SameWord(*site, "cross-site") || SameWord(*site, "same-site"));
            const bool get = req.method == "GET" || req.method == "HEAD";
            // Of two Host headers, something between may read the other one.
            if (Count(req.headers, "Host", true) > 1) {
                res = Refusal(400, "more than one Host header");
            } else if (host == nullptr || *host != host_) {
                res = Refusal(403, "the Host header must be " + host_);
            } else if (elsewhere &&
                       !(path == "/" && mode != nullptr && SameWord(*mode, "navigate"))) {
                res = Refusal(403, "requests from other sites' pages are refused");
            } else if (get && edit_ != nullptr && EditRoutes::Serves(path)) {
                res = Edit(path, QueryParameters(query));
            } else if (!get || (path != "/" && path != "/info" && path != "/frame.png")) {
                res = Refusal(404, "not found: the preview serves GET /, /frame.png and /info");
            } else if (path == "/") {
                res = Content(edit_ != nullptr
                                  ? std::string(EditRoutes::Page())
                                  : std::string(reinterpret_cast<const char*>(kPreviewPage),
                                                kPreviewPageSize),
                              "text/html; charset=utf-8");
                res.headers.insert(
                    res.headers.end(),
                    {{"Content-Security-Policy",
                      "default-src 'none'; img-src 'self' blob:; style-src 'unsafe-inline'; "
                      "script-src 'unsafe-inline'; connect-src 'self'; frame-ancestors 'none'"},
                     {"X-Frame-Options", "DENY"},
                     {"Referrer-Policy", "no-referrer"}});
            } else if (path == "/info") {
                res = QueryParameters(query).empty()
                          ? Content(frames_.InfoJson(), "application/json")
                          : Refusal(400, "/info takes no parameters");
            } else {
                res = Frame(QueryParameters(query));
            }
        }
    } catch (const std::bad_alloc&) {
        res = Refusal(500, "out of memory");
    } catch (...) {
        res = Refusal(500, "internal error");
    }
    res.headers.insert(res.headers.end(),
                       {{"Cache-Control", "no-store"}, {"X-Content-Type-Options", "nosniff"}});
    return res;
}

PreviewResponse PreviewHandler::Frame(const Pairs& params) {
    Options frame;
    try {
        frame = FrameOptions(frames_.options(), params);
    } catch (const Failure& f) {
        return Refusal(400, f.what());
    }
    const LatestWins::Pass pass = gate_.Enter();
    if (!pass) {
        PreviewResponse res = Refusal(503, "superseded by a newer frame request");
        res.headers.emplace_back("Retry-After", "0");
        return res;
    }
    try {
        const PreviewFrame f = frames_.Render(frame);
        char ms[32];
        std::snprintf(ms, sizeof ms, "%.3f", f.render_time.count() * 1000.0);
        PreviewResponse res = Content(f.png, "image/png");
        res.headers.insert(res.headers.end(), {{"X-Render-Time-Ms", ms},
                                               {"X-Frame-Size", std::to_string(f.width) + "x" +
                                                                    std::to_string(f.height)}});
        return res;
    } catch (const Failure& f) {
        return Refusal(f.kind() == FailureKind::kUsage ? 400 : 500, f.what());
    }
}

PreviewResponse PreviewHandler::Edit(const std::string& path, const Pairs& params) {
    try {
        // Frames pass the render gate as the picture's frames do.
        std::optional<LatestWins::Pass> pass;
        if (EditRoutes::Renders(path)) {
            pass.emplace(gate_.Enter());
            if (!*pass) {
                PreviewResponse res = Refusal(503, "superseded by a newer frame request");
                res.headers.emplace_back("Retry-After", "0");
                return res;
            }
        }
        return edit_->Answer(path, params);
    } catch (const Failure& f) {
        return Refusal(f.kind() == FailureKind::kUsage ? 400 : 500, f.what());
    }
}

namespace {

// A connection as the accepting thread watches it.
struct Watched {
    int fd;                   // the library's, which it closes
    int watch;                // a duplicate of ours, to cut the connection short
    Clock::time_point since;  // the start of its current phase
    bool reading = true;      // its header block is not complete yet
    bool cut = false;
    bool taken = false;  // the library has begun with it
};

// What a request carries from its first line to its end.
struct Exchange {
    std::string target;
    bool begun = false;  // its header block has been seen
    bool answered = false;
};

}  // namespace

struct PreviewServer::Impl {
    int port = 0;
    int listener = -1;
    int wake[2] = {-1, -1};
    std::unique_ptr<PreviewHandler> handler;
    MHD_Daemon* daemon = nullptr;
    std::atomic<bool> stopping{false};
    std::mutex mutex;  // for connections and what they hold
    std::list<Watched> connections;

    Watched* Of(MHD_Connection* c) {
        const MHD_ConnectionInfo* info =
            MHD_get_connection_info(c, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
        return info != nullptr ? static_cast<Watched*>(info->socket_context) : nullptr;
    }

    static void* Begin(void*, const char* uri, MHD_Connection*) {
        return new Exchange{uri != nullptr ? uri : ""};
    }

    // Called once the header block is in, then for each piece of a body,
    // then once more at its end.
    static MHD_Result Answer(void* cls, MHD_Connection* c, const char*, const char* method,
                             const char*, const char*, size_t* upload_size, void** request) {
        Impl* impl = static_cast<Impl*>(cls);
        auto* exchange = static_cast<Exchange*>(*request);
        if (exchange == nullptr) return MHD_NO;
        if (!exchange->begun) {
            exchange->begun = true;
            if (Watched* w = impl->Of(c)) {
                std::lock_guard lock(impl->mutex);
                w->reading = false;
            }
            // A request with a body is answered before it is read; the
            // library then closes the connection rather than read it.
            const char* length = MHD_lookup_connection_value(c, MHD_HEADER_KIND, "Content-Length");
            const bool body =
                MHD_lookup_connection_value(c, MHD_HEADER_KIND, "Transfer-Encoding") != nullptr ||
                (length != nullptr && std::atol(length) != 0);
            if (!body) return MHD_YES;
        }
        *upload_size = 0;
        if (exchange->answered) return MHD_YES;
        exchange->answered = true;
        PreviewRequest req{method, exchange->target, {}};
        MHD_get_connection_values_n(
            c, MHD_HEADER_KIND,
            [](void* into, MHD_ValueKind, const char* key, size_t key_size, const char* value,
               size_t value_size) {
                static_cast<Pairs*>(into)->emplace_back(std::string(key, key_size),
                                                        std::string(value, value_size));
                return MHD_YES;
            },
            &req.headers);
        const PreviewResponse res = impl->handler->Handle(req);
        MHD_Response* response = MHD_create_response_from_buffer(
            res.body.size(), const_cast<char*>(res.body.data()), MHD_RESPMEM_MUST_COPY);
        if (response == nullptr) return MHD_NO;
        for (const auto& [name, value] : res.headers) {
            MHD_add_response_header(response, name.c_str(), value.c_str());
        }
        const MHD_Result queued =
            MHD_queue_response(c, static_cast<unsigned>(res.status), response);
        MHD_destroy_response(response);
        return queued;
    }

    static void End(void* cls, MHD_Connection* c, void** request, MHD_RequestTerminationCode) {
        Impl* impl = static_cast<Impl*>(cls);
        delete static_cast<Exchange*>(*request);
        *request = nullptr;
        if (Watched* w = impl->Of(c)) {
            std::lock_guard lock(impl->mutex);
            w->reading = true;
            w->since = Clock::now();
        }
    }

    static void Notify(void* cls, MHD_Connection* c, void** context,
                       MHD_ConnectionNotificationCode code) {
        Impl* impl = static_cast<Impl*>(cls);
        std::lock_guard lock(impl->mutex);
        if (code == MHD_CONNECTION_NOTIFY_STARTED) {
            const MHD_ConnectionInfo* info =
                MHD_get_connection_info(c, MHD_CONNECTION_INFO_CONNECTION_FD);
            for (Watched& w : impl->connections) {
                if (info != nullptr && w.fd == info->connect_fd && !w.taken) {
                    w.taken = true;
                    *context = &w;
                    return;
                }
            }
            return;
        }
        impl->connections.remove_if([&](Watched& w) {
            if (&w != *context) return false;
            close(w.watch);
            return true;
        });
        *context = nullptr;
    }

    void Cut(Watched& w) {
        shutdown(w.watch, SHUT_RDWR);
        w.cut = true;
    }

    // Cuts the connections whose header block is late; the time to the next
    // such deadline, -1 for none.
    int CutLate() {
        std::lock_guard lock(mutex);
        const Clock::time_point now = Clock::now();
        Clock::duration next = Clock::duration::max();
        for (Watched& w : connections) {
            if (!w.reading || w.cut) continue;
            const Clock::duration left = w.since + kHeaderTime - now;
            if (left <= Clock::duration::zero()) {
                Cut(w);
            } else {
                next = std::min(next, left);
            }
        }
        if (next == Clock::duration::max()) return -1;
        return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(next).count());
    }

    void Admit(int fd, const sockaddr_in& address) {
        {
            std::lock_guard lock(mutex);
            const size_t open = std::count_if(connections.begin(), connections.end(),
                                              [](const Watched& w) { return !w.cut; });
            if (open >= kMaxConnections) {
                // The longest wait for a header block first, else the oldest answer.
                Watched* oldest = nullptr;
                for (Watched& w : connections) {
                    if (w.cut) continue;
                    if (oldest == nullptr || (w.reading && !oldest->reading) ||
                        (w.reading == oldest->reading && w.since < oldest->since)) {
                        oldest = &w;
                    }
                }
                if (oldest != nullptr) Cut(*oldest);
            }
            const int watch = fcntl(fd, F_DUPFD_CLOEXEC, 0);
            if (watch < 0) {
                close(fd);
                return;
            }
            connections.push_back(Watched{fd, watch, Clock::now()});
        }
        if (MHD_add_connection(daemon, fd, reinterpret_cast<const sockaddr*>(&address),
                               sizeof address) != MHD_YES) {
            std::lock_guard lock(mutex);
            connections.remove_if([&](Watched& w) {
                if (w.fd != fd || w.taken) return false;
                close(w.watch);
                return true;
            });
        }
    }
};

PreviewServer::PreviewServer(PreviewFrames& frames, int port, EditRoutes* edit)
    : impl_(std::make_unique<Impl>()) {
    Impl& s = *impl_;
    const std::string where = std::string(kAddress) + ":" + std::to_string(port);
    s.listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    // Not SO_REUSEPORT, which would let another process bind the same port
    // and take a share of the page's requests.
    const int yes = 1;
    setsockopt(s.listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, kAddress, &address.sin_addr);
    socklen_t length = sizeof address;
    if (s.listener < 0 || bind(s.listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        listen(s.listener, SOMAXCONN) != 0 ||
        getsockname(s.listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        if (s.listener >= 0) close(s.listener);
        throw Failure("cannot listen on " + where + (port == 0 ? "" : " (is the port in use?)"));
    }
    s.port = ntohs(address.sin_port);
    s.handler = std::make_unique<PreviewHandler>(frames, s.port, edit);
    if (pipe2(s.wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        close(s.listener);
        throw Failure("cannot start the preview server");
    }
    // One thread for each connection: a render blocks only its own.
    s.daemon =
        MHD_start_daemon(MHD_USE_THREAD_PER_CONNECTION | MHD_USE_INTERNAL_POLLING_THREAD |
                             MHD_USE_POLL | MHD_USE_NO_LISTEN_SOCKET | MHD_USE_ITC,
                         0, nullptr, nullptr, &Impl::Answer, &s, MHD_OPTION_CONNECTION_MEMORY_LIMIT,
                         kConnectionMemory, MHD_OPTION_CONNECTION_LIMIT, kLibraryConnections,
                         MHD_OPTION_CONNECTION_TIMEOUT, kIdleSeconds, MHD_OPTION_URI_LOG_CALLBACK,
                         &Impl::Begin, &s, MHD_OPTION_NOTIFY_COMPLETED, &Impl::End, &s,
                         MHD_OPTION_NOTIFY_CONNECTION, &Impl::Notify, &s, MHD_OPTION_END);
    if (s.daemon == nullptr) {
        close(s.listener);
        close(s.wake[0]);
        close(s.wake[1]);
        throw Failure("cannot start the preview server");
    }
}

PreviewServer::~PreviewServer() {
    Impl& s = *impl_;
    MHD_stop_daemon(s.daemon);
    for (const Watched& w : s.connections) close(w.watch);
    close(s.listener);
    close(s.wake[0]);
    close(s.wake[1]);
}

int PreviewServer::port() const { return impl_->port; }

std::string PreviewServer::Url() const {
    return "http://" + std::string(kAddress) + ":" + std::to_string(impl_->port) + "/";
}

void PreviewServer::Run() {
    Impl& s = *impl_;
    while (!s.stopping) {
        pollfd ready[2] = {{s.listener, POLLIN, 0}, {s.wake[0], POLLIN, 0}};
        if (poll(ready, 2, s.CutLate()) < 0) {
            if (errno == EINTR) continue;
            throw Failure("the preview server stopped unexpectedly");
        }
        if ((ready[0].revents & POLLIN) == 0) continue;
        sockaddr_in address{};
        socklen_t length = sizeof address;
        const int fd =
            accept4(s.listener, reinterpret_cast<sockaddr*>(&address), &length, SOCK_CLOEXEC);
        if (fd < 0) {
            // Out of descriptors: the late ones are cut meanwhile.
            if (errno == EMFILE || errno == ENFILE) poll(nullptr, 0, 100);
            continue;
        }
        s.Admit(fd, address);
    }
}

void PreviewServer::Stop() {
    const char byte = 0;
    [[maybe_unused]] const ssize_t n = write(impl_->wake[1], &byte, 1);
    // Last: once Run sees it, the server may be destroyed.
    impl_->stopping = true;
}

}  // namespace dravelin::tool
