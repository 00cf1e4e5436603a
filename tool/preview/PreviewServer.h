// The preview's HTTP server, on 127.0.0.1 only: GET / (the page), GET
// /frame.png (a frame as PNG) and GET /info (JSON). Requests whose Host
// header names another address or port get 403, any other path or method
// 404, a bad parameter 400 with a one-line reason; frame renders are
// admitted by LatestWins.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tool/preview/LatestWins.h"
#include "tool/preview/PreviewFrames.h"

namespace dravelin::tool {

class EditRoutes;

// One request as the client sent it: the method, the request target (path
// and query, still percent-encoded) and the header lines in their order.
struct PreviewRequest {
    std::string method;
    std::string target;
    std::vector<std::pair<std::string, std::string>> headers;
};

struct PreviewResponse {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;  // Content-Type among them
    std::string body;
    // The connection ends with this answer: after a request whose framing
    // or size is in doubt nothing can be trusted to start the next one, and
    // a server too busy to answer wants fewer connections.
    bool close = false;
};

// Whether the work for a request is no longer wanted: its client has gone,
// its time is up or the server stops.
using GiveUp = std::function<bool()>;

// The server's answers, without a socket: the server hands every request
// whose header block it has read to Handle.
class PreviewHandler {
public:
    // Two renders at once: a full-resolution frame after a drag need not wait
    // for the last small one, and each render already uses every core.
    static constexpr int kRendersAtOnce = 2;

    // port: the one the server listens on, which the Host header must name.
    // With edit, the page is a join's and its routes are served too.
    PreviewHandler(PreviewFrames& frames, int port, EditRoutes* edit = nullptr);
    // From any number of threads at once. A frame that give_up ends before
    // it is done gets 503.
    PreviewResponse Handle(const PreviewRequest& request, const GiveUp& give_up = {});
    // The answer to a request past those the server answers at once.
    static PreviewResponse Busy();

private:
    // One for each path the server serves; query is still percent-encoded.
    using Route = PreviewResponse (PreviewHandler::*)(std::string_view query, const GiveUp&);
    static Route RouteOf(std::string_view path);
    PreviewResponse Page(std::string_view query, const GiveUp& give_up);
    PreviewResponse Info(std::string_view query, const GiveUp& give_up);
    PreviewResponse Frame(std::string_view query, const GiveUp& give_up);
    PreviewResponse Edit(const std::string& path, std::string_view query, const GiveUp& give_up);

    PreviewFrames& frames_;
    EditRoutes* edit_;
    const std::string host_;
    LatestWins gate_;
};

class PreviewServer {
public:
    // Binds 127.0.0.1:port, or a free port for 0; a Failure when it cannot.
    PreviewServer(PreviewFrames& frames, int port, EditRoutes* edit = nullptr);
    ~PreviewServer();
    PreviewServer(const PreviewServer&) = delete;
    PreviewServer& operator=(const PreviewServer&) = delete;

    int port() const;
    std::string Url() const;  // http://127.0.0.1:PORT/
    // Serves until Stop; a Failure if serving fails.
    void Run();
    // Ends Run from any thread other than a signal handler, also before Run
    // has begun. Connections still open are cut when the server is destroyed.
    void Stop();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace dravelin::tool
