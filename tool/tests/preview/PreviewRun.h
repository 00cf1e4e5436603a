// `dravelin preview` run in the background for a test, and plain HTTP
// requests to it.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "tool/tests/support/ToolRun.h"

namespace dravelin::tool::test {

class PreviewProcess {
public:
    // Starts `dravelin preview ARGS` and waits for the line with its address;
    // throws with the tool's stderr if it ends first. env as for RunTool.
    explicit PreviewProcess(const std::vector<std::string>& args,
                            const std::vector<std::string>& env = {});
    ~PreviewProcess();  // kills the server if it still runs
    PreviewProcess(const PreviewProcess&) = delete;
    PreviewProcess& operator=(const PreviewProcess&) = delete;

    const std::string& url() const { return url_; }
    int port() const { return port_; }
    pid_t pid() const { return pid_; }
    // Sends `signal` and waits: the exit code, or 128 + the signal it died of.
    int Stop(int signal);
    std::string err() const;

private:
    TempDir dir_;
    pid_t pid_ = -1;
    int out_ = -1;
    std::string url_;
    int port_ = 0;
};

struct HttpReply {
    int status = 0;  // 0: no answer
    std::string head, body;
};

// A new connection to 127.0.0.1:port, or -1.
int Connect(int port);
// Reads a reply on s until the server closes it or its Content-Length has
// arrived; a status of 0 if none came.
HttpReply ReadReply(int s);
// Sends `request` as it is on a new connection and reads the reply.
HttpReply RawHttp(int port, const std::string& request);
// The request line and Host header of a GET of target that closes the connection.
std::string GetRequest(int port, const std::string& target);
// GET target with the Host header the server printed.
HttpReply Get(int port, const std::string& target);
// Whether this program runs under a sanitizer, whose memory the tool's
// figures would include.
constexpr bool UnderSanitizer() {
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
    return true;
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return true;
#endif
    return false;
}

// A process's resident memory in KiB, now ("VmRSS") or at its peak ("VmHWM").
long MemoryKiB(pid_t pid, const char* field);

}  // namespace dravelin::tool::test
