// The preview's answers to parsed requests: its limits, its checks of where
// a request comes from, and a handler for each path.
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string_view>

#include "tool/base/Failure.h"
#include "tool/composite/Background.h"
#include "tool/preview/EditRoutes.h"
#include "tool/preview/PreviewFrames.h"
#include "tool/preview/PreviewPage.h"
#include "tool/preview/PreviewServer.h"

namespace dravelin::tool {

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;
using Clock = std::chrono::steady_clock;

constexpr size_t kMaxReasonLength = 200;
constexpr size_t kMaxLineBytes = 8 * 1024;  // the request target, one header line
constexpr size_t kMaxHeaders = 64;
constexpr size_t kMaxHeaderBytes = 16 * 1024;
constexpr size_t kMaxBodyBytes = 1024;
// From a frame's request to its end: past it the frame is given up, its
// render slot freed, and the client told to ask again.
constexpr auto kRenderTime = std::chrono::seconds(30);
// Besides the effect's settings with kInPreview.
constexpr std::array<std::string_view, 3> kFrameParameters = {"quality", "downsample",
                                                              "background"};

// Compares without regard to ASCII case, as HTTP header names need. It lowers letters itself, so
// the process's locale has no say: 'K' (75) becomes 'k' (107).
bool SameWord(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; };
               return lower(x) == lower(y);
           });
}

// Header names are counted with any_case, query keys without: Host and host are one header, but
// Quality and quality are two keys.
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

// A field value without the spaces and tabs around it, which are not part of it.
std::string Trimmed(const std::string& value) {
    const size_t begin = value.find_first_not_of(" \t");
    if (begin == std::string::npos) return "";
    return value.substr(begin, value.find_last_not_of(" \t") - begin + 1);
}

// The -1 for any other character lets Decoded test a digit and convert it with the same function.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// %XX decoded, and '+' as a space in a query; nullopt for a '%' that starts
// no escape.
std::optional<std::string> Decoded(std::string_view text, bool query) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += query && text[i] == '+' ? ' ' : text[i];
        } else if (i + 2 < text.size() && HexDigit(text[i + 1]) >= 0 &&
                   HexDigit(text[i + 2]) >= 0) {
            // Both digits must lie within the text: "%41" gives 4 * 16 + 1 = 65, 'A', while "%4"
            // is refused. "%00" gives a NUL byte, which FrameOptions checks for.
            out += static_cast<char>(HexDigit(text[i + 1]) * 16 + HexDigit(text[i + 2]));
            i += 2;
        } else {
            return std::nullopt;
        }
    }
    return out;
}

// Splits at '&' and '=' before decoding, so an escaped %26 or %3D stays part of its key or value.
// "a=1&&b" gives a with "1" and b with an empty value; the empty item is skipped.
Pairs QueryParameters(std::string_view query) {
    Pairs params;
    while (!query.empty()) {
        const size_t end = std::min(query.find('&'), query.size());
        const std::string_view item = query.substr(0, end);
        query.remove_prefix(std::min(end + 1, query.size()));
        if (item.empty()) continue;
        // Only the first '=' divides: "a=b=c" is key a with value "b=c".
        const size_t equals = std::min(item.find('='), item.size());
        std::optional<std::string> key = Decoded(item.substr(0, equals), true);
        std::optional<std::string> value =
            Decoded(item.substr(std::min(equals + 1, item.size())), true);
        if (!key || !value) throw UsageError("malformed query: a '%' that starts no %XX escape");
        params.emplace_back(std::move(*key), std::move(*value));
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
    // Builds a render command line for ParseCommandLine. The output name only completes it: of the
    // parsed options just quality, downsample and background are read.
    std::vector<std::string> args = {"render", "--output", "frame.png"};
    for (const auto& [key, value] : params) {
        const bool setting = SettingOfKey(kSettingRows, key, kInPreview) != nullptr;
        if (!setting && std::find(kFrameParameters.begin(), kFrameParameters.end(), key) ==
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
        // Settings are parsed by QuerySettings below, straight from the pairs; the rest go through
        // the command line, downsample=2 as --downsample 2.
        if (setting) continue;
        if (key == "background" && !BackgroundWord(value)) {
            throw UsageError("background: '" + value + "' is not " + BackgroundWords());
        }
        args.insert(args.end(), {"--" + key, value});
    }
    if (Count(params, "completion", false) == 0) {
        throw UsageError("completion is missing");
    }
    Options frame = base;
    // Replaces the settings copied from base as a whole, so the frame's settings are exactly those
    // the query names.
    frame.settings = QuerySettings(params, kSettingRows, kInPreview);
    const Options parsed = ParseCommandLine(args).options;
    frame.low_quality = parsed.low_quality;
    frame.downsample_x = parsed.downsample_x;
    frame.downsample_y = parsed.downsample_y;
    // Quality and downsample left out take the parser's defaults, but a background left out must
    // stay base's, so the parsed one is copied only when the query gave one.
    if (Count(params, "background", false) != 0) frame.background = parsed.background;
    return frame;
}

// One printable line, however the request spelled its values.
std::string Reason(const std::string& text) {
    // Control characters, line breaks among them, become '?', and text over 200 bytes is cut there
    // and marked with "...".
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

// A 503 whose request may simply be sent again.
PreviewResponse AskAgain(const std::string& reason, const char* seconds) {
    PreviewResponse res = Refusal(503, reason);
    res.headers.emplace_back("Retry-After", seconds);
    return res;
}

PreviewResponse Content(std::string body, const char* type) {
    PreviewResponse res;
    res.headers.emplace_back("Content-Type", type);
    res.body = std::move(body);
    return res;
}

// The body's length as the Content-Length headers give it: 0 for none,
// nullopt when they are no number or name two (RFC 9112, 6.3).
std::optional<size_t> BodyLength(const Pairs& headers) {
    std::optional<std::string> length;
    for (const auto& [name, value] : headers) {
        if (!SameWord(name, "Content-Length")) continue;
        // Handle has trimmed the values by now; a sign, an inner space or a list such as "5, 5" is
        // no number here.
        if (value.empty() || value.find_first_not_of("0123456789") != std::string::npos) {
            return std::nullopt;
        }
        // Compared as digits without leading zeros, so 007 and 7 agree, and numbers of any length
        // can be compared without overflow.
        const size_t first = value.find_first_not_of('0');
        const std::string digits = first == std::string::npos ? "0" : value.substr(first);
        if (length && *length != digits) return std::nullopt;
        length = digits;
    }
    if (!length) return 0;
    // Past the body limit in any case: a size_t need not hold it.
    if (length->size() > 9) return kMaxBodyBytes + 1;
    return std::stoul(*length);
}

// The refusal of a request past the limits of its header block, if it is.
std::optional<PreviewResponse> OverLimits(const PreviewRequest& req) {
    if (req.target.size() > kMaxLineBytes) return Refusal(414, "the request line is too long");
    size_t bytes = 0;
    for (const auto& [name, value] : req.headers) {
        // Two for the ": " between name and value; the sum below takes two more for the line's
        // CRLF.
        if (name.size() + 2 + value.size() > kMaxLineBytes) {
            return Refusal(400, "bad request: a header line over 8 KiB");
        }
        bytes += name.size() + value.size() + 4;
    }
    if (req.headers.size() > kMaxHeaders || bytes > kMaxHeaderBytes) {
        return Refusal(431, "more than " + std::to_string(kMaxHeaders) + " headers or " +
                                std::to_string(kMaxHeaderBytes / 1024) + " KiB of them");
    }
    const std::optional<size_t> length = BodyLength(req.headers);
    if (!length) return Refusal(400, "bad request: Content-Length is no number or not one");
    // With Transfer-Encoding the headers do not tell the body's length, so it is refused whatever
    // Content-Length says.
    if (Header(req.headers, "Transfer-Encoding") != nullptr || *length > kMaxBodyBytes) {
        return Refusal(413, "the request has a body; the preview takes none");
    }
    return std::nullopt;
}

}  // namespace

// host_ is the exact Host header Handle asks for, so localhost with the right port still gets a
// 403.
PreviewHandler::PreviewHandler(PreviewFrames& frames, int port, EditRoutes* edit)
    : frames_(frames),
      edit_(edit),
      host_("127.0.0.1:" + std::to_string(port)),
      gate_(kRendersAtOnce) {}

PreviewHandler::Route PreviewHandler::RouteOf(std::string_view path) {
    static constexpr std::pair<std::string_view, Route> kRoutes[] = {
        {"/", &PreviewHandler::Page},
        {"/info", &PreviewHandler::Info},
        {"/frame.png", &PreviewHandler::Frame},
    };
    for (const auto& [served, route] : kRoutes) {
        if (served == path) return route;
    }
    return nullptr;
}

// Checks the header block's limits, the Host header and the calling site before any route runs,
// and turns whatever is thrown inside the try into a response.
PreviewResponse PreviewHandler::Handle(const PreviewRequest& request, const GiveUp& give_up) {
    PreviewRequest req = request;
    for (auto& header : req.headers) header.second = Trimmed(header.second);
    PreviewResponse res;
    try {
        if (std::optional<PreviewResponse> refused = OverLimits(req)) {
            res = std::move(*refused);
            // The refused request may have a body that is left unread; on a connection kept open
            // its bytes could be taken for the next request.
            res.close = true;
        } else {
            // Pages of other sites reach 127.0.0.1 under names of their own
            // (DNS rebinding); only the address the server printed is ours.
            const std::string* host = Header(req.headers, "Host");
            const std::string* site = Header(req.headers, "Sec-Fetch-Site");
            const std::string* mode = Header(req.headers, "Sec-Fetch-Mode");
            const std::string_view target = req.target;
            const size_t mark = std::min(target.find('?'), target.size());
            // An undecodable path becomes the empty string, which kRoutes does not list. "/%69nfo"
            // is /info, and a '+' stays a '+' outside the query.
            const std::string path = Decoded(target.substr(0, mark), false).value_or("");
            const std::string_view query = target.substr(std::min(mark + 1, target.size()));
            // A page of another origin may still make the browser send a
            // request here with our Host header (an <img>, a form); browsers
            // say so in Sec-Fetch-Site. Only the page itself may ask for
            // frames and /info; a link from elsewhere may open the page.
            const bool elsewhere =
                site != nullptr && (SameWord(*site, "cross-site") || SameWord(*site, "same-site"));
            const bool get = req.method == "GET" || req.method == "HEAD";
            const Route route = RouteOf(path);
            // Of two Host headers, something between may read the other one.
            if (Count(req.headers, "Host", true) > 1) {
                res = Refusal(400, "more than one Host header");
            } else if (host == nullptr || *host != host_) {
                res = Refusal(403, "the Host header must be " + host_);
            } else if (elsewhere &&
                       !(path == "/" && mode != nullptr && SameWord(*mode, "navigate"))) {
                // A link on another site that opens / sends the mode navigate and passes; an image
                // there that asks for /frame.png ends here. A client that sends no Sec-Fetch-Site
                // does not count as elsewhere.
                res = Refusal(403, "requests from other sites' pages are refused");
            } else if (get && edit_ != nullptr && EditRoutes::Serves(path)) {
                // Asked before the built-in routes, so a path that EditRoutes serves is its own
                // even if kRoutes lists it; other paths go on to the picture's routes.
                res = Edit(path, query, give_up);
            } else if (!get || route == nullptr) {
                res = Refusal(404, "not found: the preview serves GET /, /frame.png and /info");
            } else {
                res = (this->*route)(query, give_up);
            }
        }
    } catch (const std::bad_alloc&) {
        res = Refusal(500, "out of memory");
    } catch (...) {
        // Info, Frame and Edit turn a Failure into a refusal themselves; anything else ends here,
        // without its text.
        res = Refusal(500, "internal error");
    }
    // Added after the try, so refusals and errors carry these too: answers must not be cached, nor
    // their type guessed.
    res.headers.insert(res.headers.end(),
                       {{"Cache-Control", "no-store"}, {"X-Content-Type-Options", "nosniff"}});
    return res;
}

// Does not go through Handle, so it adds the common headers itself; the two lists must stay alike.
PreviewResponse PreviewHandler::Busy() {
    PreviewResponse res = AskAgain("the preview is busy: too many connections at once", "1");
    res.close = true;
    res.headers.insert(res.headers.end(),
                       {{"Cache-Control", "no-store"}, {"X-Content-Type-Options", "nosniff"}});
    return res;
}

PreviewResponse PreviewHandler::Page(std::string_view, const GiveUp&) {
    PreviewResponse res =
        Content(edit_ != nullptr
                    ? std::string(EditRoutes::Page())
                    : std::string(reinterpret_cast<const char*>(kPreviewPage), kPreviewPageSize),
                "text/html; charset=utf-8");
    // Only inline scripts and styles are allowed, images come from this server or from blobs, and
    // fetches go to this server. A script, style or font in a file of its own would be blocked
    // until the policy names it.
    res.headers.insert(res.headers.end(),
                       {{"Content-Security-Policy",
                         "default-src 'none'; img-src 'self' blob:; style-src 'unsafe-inline'; "
                         "script-src 'unsafe-inline'; connect-src 'self'; frame-ancestors 'none'"},
                        {"X-Frame-Options", "DENY"},
                        {"Referrer-Policy", "no-referrer"}});
    return res;
}

// The text was made when the frames were set up, so there is nothing to give up. A bare "/info?"
// has no parameters and is answered.
PreviewResponse PreviewHandler::Info(std::string_view query, const GiveUp&) {
    try {
        if (!QueryParameters(query).empty()) return Refusal(400, "/info takes no parameters");
    } catch (const Failure& f) {
        return Refusal(400, f.what());
    }
    return Content(frames_.InfoJson(), "application/json");
}

// Reads the query before the gate: a malformed request is refused without taking the waiting place
// from a good one. The pass is held until the return, so encoding counts against the slot too.
PreviewResponse PreviewHandler::Frame(std::string_view query, const GiveUp& give_up) {
    Options frame;
    try {
        frame = FrameOptions(frames_.options(), QueryParameters(query));
    } catch (const Failure& f) {
        return Refusal(400, f.what());
    }
    // Set before the wait for a slot, so waiting uses up the same time: after 12 seconds at the
    // gate 18 are left to render.
    const Clock::time_point deadline = Clock::now() + kRenderTime;
    const GiveUp ended = [&] { return (give_up && give_up()) || Clock::now() > deadline; };
    const LatestWins::Pass pass = gate_.Enter(ended);
    if (!pass) {
        // An empty pass has two causes, told apart by asking ended again. A frame given up is to
        // be retried after a second; a superseded one may come back at once.
        return ended()
                   ? AskAgain("the frame was given up: its client left or its time ran out", "1")
                   : AskAgain("superseded by a newer frame request", "0");
    }
    try {
        const std::optional<PreviewFrame> f = frames_.Render(frame, ended);
        if (!f) return AskAgain("the frame was given up: its client left or its time ran out", "1");
        char ms[32];
        std::snprintf(ms, sizeof ms, "%.3f", f->render_time.count() * 1000.0);
        PreviewResponse res = Content(f->png, "image/png");
        res.headers.insert(res.headers.end(), {{"X-Render-Time-Ms", ms},
                                               {"X-Frame-Size", std::to_string(f->width) + "x" +
                                                                    std::to_string(f->height)}});
        return res;
    } catch (const Failure& f) {
        // A usage failure is the request's fault, any other the server's.
        return Refusal(f.kind() == FailureKind::kUsage ? 400 : 500, f.what());
    }
}

PreviewResponse PreviewHandler::Edit(const std::string& path, std::string_view query,
                                     const GiveUp& give_up) {
    try {
        const Pairs params = QueryParameters(query);
        // Frames pass the render gate as the picture's frames do.
        std::optional<LatestWins::Pass> pass;
        // Other paths answer without a slot, so they neither wait for a render nor displace one.
        if (EditRoutes::Renders(path)) {
            const Clock::time_point deadline = Clock::now() + kRenderTime;
            const GiveUp ended = [&] { return (give_up && give_up()) || Clock::now() > deadline; };
            // Pass can be moved but not assigned, hence emplace; the temporary left behind holds
            // no gate and frees nothing.
            pass.emplace(gate_.Enter(ended));
            if (!*pass) {
                return ended()
                           ? AskAgain("the frame was given up: its client left or its time ran out",
                                      "1")
                           : AskAgain("superseded by a newer frame request", "0");
            }
        }
        // The pass is declared outside the block above so that its slot stays held until Answer
        // returns.
        return edit_->Answer(path, params);
    } catch (const Failure& f) {
        return Refusal(f.kind() == FailureKind::kUsage ? 400 : 500, f.what());
    }
}

}  // namespace dravelin::tool
