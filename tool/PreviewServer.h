// The preview's HTTP server, on 127.0.0.1 only: GET / (the page), GET
// /frame.png (a frame as PNG) and GET /info (JSON). Requests whose Host
// header names another address or port get 403, any other path 404, a bad
// parameter 400 with a one-line reason; frame renders are admitted by
// LatestWins.
#pragma once

#include <memory>
#include <string>

#include "tool/PreviewFrames.h"

namespace dravelin::tool {

class PreviewServer {
public:
    // Binds 127.0.0.1:port, or a free port for 0; a Failure when it cannot.
    PreviewServer(PreviewFrames& frames, int port);
    ~PreviewServer();
    PreviewServer(const PreviewServer&) = delete;
    PreviewServer& operator=(const PreviewServer&) = delete;

    int port() const;
    std::string Url() const;  // http://127.0.0.1:PORT/
    // Serves until Stop; a Failure if serving fails.
    void Run();
    // Ends Run from any thread other than a signal handler.
    void Stop();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace dravelin::tool
