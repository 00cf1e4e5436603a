#include "tool/tests/preview/PreviewRun.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace dravelin::tool::test {

namespace {

// Slow builds (sanitizers) take a while to load the effect and the testcard.
constexpr int kStartSeconds = 60;

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace

PreviewProcess::PreviewProcess(const std::vector<std::string>& args,
                               const std::vector<std::string>& env) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("cannot make a pipe");
    std::vector<std::string> argv_s = {DRAVELIN_TOOL, "preview"};
    argv_s.insert(argv_s.end(), args.begin(), args.end());
    std::vector<char*> argv = CStrings(argv_s);
    std::vector<std::string> env_s = ToolEnvironment(env);
    std::vector<char*> envp = CStrings(env_s);
    const std::string err_path = dir_ / "stderr";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err_path.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int failed = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    out_ = fds[0];
    if (failed != 0) throw std::runtime_error("cannot run the tool");

    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kStartSeconds);
    while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        pollfd p{out_, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) continue;
        char buffer[256];
        const ssize_t n = read(out_, buffer, sizeof buffer);
        if (n <= 0) break;
        line.append(buffer, static_cast<size_t>(n));
    }
    const std::string prefix = "http://127.0.0.1:";
    if (line.rfind(prefix, 0) != 0 || line.find('\n') == std::string::npos) {
        Stop(SIGKILL);
        close(out_);
        throw std::runtime_error("dravelin preview printed '" + line + "', stderr: " + err());
    }
    url_ = line.substr(0, line.find('\n'));
    port_ = std::stoi(url_.substr(prefix.size()));
}

PreviewProcess::~PreviewProcess() {
    if (pid_ > 0) Stop(SIGKILL);
    if (out_ >= 0) close(out_);
}

int PreviewProcess::Stop(int signal) {
    if (pid_ <= 0) return -1;
    kill(pid_, signal);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string PreviewProcess::err() const { return ReadAll(dir_ / "stderr"); }

int Connect(int port) {
    const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(s);
        return -1;
    }
    return s;
}

HttpReply ReadReply(int s) {
    HttpReply reply;
    std::string data;
    for (;;) {
        pollfd p{s, POLLIN, 0};
        if (poll(&p, 1, 30000) <= 0) break;
        char buffer[65536];
        const ssize_t n = recv(s, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        data.append(buffer, static_cast<size_t>(n));
        const size_t end = data.find("\r\n\r\n");
        if (end == std::string::npos) continue;
        const size_t length = data.find("Content-Length: ");
        if (length != std::string::npos && length < end &&
            data.size() >= end + 4 + std::stoul(data.substr(length + 16))) {
            break;
        }
    }
    const size_t end = data.find("\r\n\r\n");
    if (data.rfind("HTTP/1.1 ", 0) != 0 || end == std::string::npos) return reply;
    reply.status = std::stoi(data.substr(9, 3));
    reply.head = data.substr(0, end + 2);
    reply.body = data.substr(end + 4);
    return reply;
}

HttpReply RawHttp(int port, const std::string& request) {
    const int s = Connect(port);
    if (s < 0) return {};
    // The server may answer and close before it has read all of a large
    // request; what it sent back still counts.
    size_t sent = 0;
    while (sent < request.size()) {
        const ssize_t n = send(s, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<size_t>(n);
    }
    const HttpReply reply = ReadReply(s);
    close(s);
    return reply;
}

std::string GetRequest(int port, const std::string& target) {
    return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
           "\r\nConnection: close\r\n\r\n";
}

HttpReply Get(int port, const std::string& target) {
    return RawHttp(port, GetRequest(port, target));
}

long MemoryKiB(pid_t pid, const char* field) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(std::string(field) + ":", 0) == 0)
            return std::stol(line.substr(line.find(':') + 1));
    }
    return -1;
}

}  // namespace dravelin::tool::test
