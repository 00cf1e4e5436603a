// dravelin preview as a server: its frames against the render command's,
// the requests it refuses, and where it listens.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <sstream>
#include <thread>

#include "tool/preview/LatestWins.h"
#include "tool/preview/PreviewFrames.h"
#include "tool/preview/PreviewServer.h"
#include "tool/session/Layer.h"
#include "tool/tests/preview/PreviewRun.h"

namespace dravelin::tool::test {
namespace {

// The temporary stream is destroyed at the end of its statement, which flushes and closes the file
// before ReadRaw opens it. Each call overwrites frame.png, so the picture lives on only in the
// returned image.
RawImage Decoded(const std::string& png, const TempDir& dir) {
    const std::string path = dir / "frame.png";
    std::ofstream(path, std::ios::binary) << png;
    return ReadRaw(path);
}

// The same picture: size, sample type and every sample.
void ExpectSamePixels(const RawImage& a, const RawImage& b, const std::string& what) {
    ASSERT_EQ(a.width, b.width) << what;
    ASSERT_EQ(a.height, b.height) << what;
    ASSERT_EQ(a.channels, b.channels) << what;
    EXPECT_EQ(a.format, b.format) << what;
    EXPECT_TRUE(a.values == b.values) << what;
}

TEST(PreviewServer, FramesMatchTheRenderCommand) {
    TempDir dir;
    RawImage fixture{96, 64, 4, OIIO::TypeDesc::UINT16, {}};
    for (int i = 0; i < 96 * 64; ++i) {
        for (int c = 0; c < 4; ++c) fixture.values.push_back((i * 37 + c * 9000) % 65536);
    }
    const std::string file = dir / "input16.png";
    WriteRaw(file, fixture);
    struct Case {
        std::vector<std::string> input;  // the server's and the render command's
        std::string query;
        std::vector<std::string> render;
    };
    const Case cases[] = {
        {{"--size", "160x90"},
         "completion=0.4&center=40,30",
         {"--completion", "0.4", "--center", "40,30"}},
        {{"--size", "160x90"},
         "completion=25%25&center=50%25,60%25&reverse=1&quality=low&background=white",
         {"--completion", "25%", "--center", "50%,60%", "--reverse", "--quality", "low",
          "--background", "white"}},
        {{"--size", "160x90"},
         "completion=0.6&center=120,20&downsample=3&background=checker",
         {"--completion", "0.6", "--center", "120,20", "--downsample", "3", "--background",
          "checker"}},
        {{"--size", "160x90"},
         "completion=0.3&downsample=2,1",
         {"--completion", "0.3", "--downsample", "2,1"}},
        {{"--size", "160x90"},
         "completion=0.7&downsample=7,5&background=black",
         {"--completion", "0.7", "--downsample", "7,5", "--background", "black"}},
        {{"--size", "1920x1080"},
         "completion=0.5&downsample=1920",
         {"--completion", "0.5", "--downsample", "1920"}},
        {{"--input", file},
         "completion=0.5&center=30,20&background=%23336699",
         {"--completion", "0.5", "--center", "30,20", "--background", "#336699"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.input;
        args.insert(args.end(), {"--background", "none"});
        PreviewProcess server(args);
        const HttpReply reply = Get(server.port(), "/frame.png?" + c.query);
        ASSERT_EQ(reply.status, 200) << c.query << ": " << reply.body;
        EXPECT_NE(reply.head.find("Content-Type: image/png"), std::string::npos);
        EXPECT_NE(reply.head.find("X-Render-Time-Ms: "), std::string::npos);

        const std::string out = dir / "render.png";
        std::vector<std::string> render = {"render", "--output", out};
        render.insert(render.end(), c.input.begin(), c.input.end());
        render.insert(render.end(), c.render.begin(), c.render.end());
        const RunResult r = RunTool(render);
        ASSERT_EQ(r.exit_code, 0) << r.err;
        ExpectSamePixels(Decoded(reply.body, dir), ReadRaw(out), c.query);
        EXPECT_EQ(server.Stop(SIGTERM), 0) << server.err();
    }
}

TEST(PreviewServer, ServesThePageAndInfo) {
    PreviewProcess server({"--size", "320x180"});
    const HttpReply page = Get(server.port(), "/");
    ASSERT_EQ(page.status, 200);
    EXPECT_NE(page.head.find("Content-Type: text/html"), std::string::npos);
    EXPECT_NE(page.head.find("Content-Security-Policy: default-src 'none'"), std::string::npos);
    EXPECT_NE(page.body.find("<title>Quav Dravelin preview</title>"), std::string::npos);
    // Nothing on the page comes from elsewhere.
    for (const char* outside : {"http://", "https://", "src=\"//"}) {
        EXPECT_EQ(page.body.find(outside), std::string::npos) << outside;
    }

    const std::string host = "Host: 127.0.0.1:" + std::to_string(server.port()) + "\r\n";
    EXPECT_EQ(RawHttp(server.port(), "GET / HTTP/1.1\r\n" + host +
                                         "Sec-Fetch-Site: cross-site\r\nSec-Fetch-Mode: "
                                         "navigate\r\nConnection: close\r\n\r\n")
                  .status,
              200)
        << "a link from elsewhere opens the page";
    EXPECT_EQ(RawHttp(server.port(), "GET /info HTTP/1.1\r\n" + host +
                                         "Sec-Fetch-Site: same-origin\r\nConnection: close\r\n\r\n")
                  .status,
              200);

    const HttpReply info = Get(server.port(), "/info");
    ASSERT_EQ(info.status, 200);
    EXPECT_NE(info.head.find("Content-Type: application/json"), std::string::npos);
    for (const char* part :
         {"\"width\":320,\"height\":180", "\"name\":\"completion\",\"label\":\"Completion\"",
          "\"min\":0,\"max\":1,\"default\":0", "\"default\":[160,90]",
          "\"label\":\"Reverse Transition\"", "\"default\":\"checker\"", "Quav Dravelin",
          // the menu's backgrounds, one name each: no "gray" beside "grey"
          "\"values\":[\"none\",\"checker\",\"black\",\"white\",\"grey\",\"red\",\"green\","
          "\"blue\"]",
          "\"input_arguments\":[\"--size\",\"320x180\"]", "\"effect_arguments\":[]"}) {
        EXPECT_NE(info.body.find(part), std::string::npos) << part << " in " << info.body;
    }
    EXPECT_EQ(server.Stop(SIGTERM), 0);
}

TEST(PreviewServer, RefusesBadRequestsAndStaysUp) {
    PreviewProcess server({"--size", "64x36"});
    const std::string host = "Host: 127.0.0.1:" + std::to_string(server.port()) + "\r\n";
    auto get = [&](const std::string& target) {
        return "GET " + target + " HTTP/1.1\r\n" + host + "Connection: close\r\n\r\n";
    };
    // `count` header lines in all, the client's own.
    auto headers = [&](int count) {
        std::string r = "GET /info HTTP/1.1\r\n" + host + "Connection: close\r\n";
        for (int i = 2; i < count; ++i) r += "X-Many-" + std::to_string(i) + ": 1\r\n";
        return r + "\r\n";
    };
    auto repeat = [](const std::string& text, int times) {
        std::string r;
        for (int i = 0; i < times; ++i) r += text;
        return r;
    };
    struct Case {
        std::string request;
        int status;
        std::string reason;
    };
    const Case cases[] = {
        {"GET / HTTP/1.1\r\nHost: evil.example:80\r\n\r\n", 403, "Host header must be"},
        {"GET /info HTTP/1.1\r\nHost: localhost:" + std::to_string(server.port()) + "\r\n\r\n", 403,
         "Host header must be"},
        {"GET /info HTTP/1.0\r\n\r\n", 403, "Host header must be"},
        {"GET /frame.png?completion=0.5 HTTP/1.1\r\n" + host +
             "Sec-Fetch-Site: cross-site\r\nSec-Fetch-Mode: no-cors\r\n\r\n",
         403, "other sites"},
        {"GET /info HTTP/1.1\r\n" + host +
             "Sec-Fetch-Site: same-site\r\nSec-Fetch-Mode: cors\r\n\r\n",
         403, "other sites"},
        {get("/../etc/passwd"), 404, "not found"},
        {get("/%2e%2e/%2e%2e/etc/passwd"), 404, "not found"},
        {get("/etc/passwd"), 404, "not found"},
        {get("/frame.png/"), 404, "not found"},
        {get("//frame.png"), 404, "not found"},
        {get("/index.html"), 404, "not found"},
        {"POST /frame.png HTTP/1.1\r\n" + host + "Content-Length: 0\r\n\r\n", 404, "not found"},
        {"DELETE /info HTTP/1.1\r\n" + host + "\r\n", 404, "not found"},
        {"PATCH /frame.png?completion=0.5 HTTP/1.1\r\n" + host + "\r\n", 404, "not found"},
        {"BREW / HTTP/1.1\r\n" + host + "\r\n", 404, "not found"},
        {"GET /info HTTP/1.1\r\n" + host + "Host: evil.example\r\n\r\n", 400, "more than one Host"},
        {"GET /info HTTP/1.1\r\nHost: evil.example\r\n" + host + "\r\n", 400, "more than one Host"},
        {"GET /info HTTP/1.1\r\n" + host +
             "Sec-Fetch-Site: Cross-Site\r\nSec-Fetch-Mode: cors\r\n\r\n",
         403, "other sites"},
        {"GET /info HTTP/1.1\r\n" + host + "Content-Length: 2000\r\n\r\n", 413, "has a body"},
        // Framing as RFC 9112 reads it.
        {"GET /info HTTP/1.1\r\n" + host + "Content-Length: 0\r\nContent-Length: 5\r\n\r\nhello",
         400, "Content-Length"},
        {"GET /info HTTP/1.1\r\n" + host + "Content-Length: 5\r\nContent-Length: 0\r\n\r\nhello",
         400, "Content-Length"},
        {"GET /info HTTP/1.1\r\n" + host + "Content-Length: 3\r\n\r\nGET", 200, "\"input\":"},
        {"GET /info HTTP/1.1\r\n" + host + "Content-Length: 00000000\r\n\r\n", 200, "\"input\":"},
        {"GET /info HTTP/1.1\r\n" + host + "Content-Length: 0\r\nContent-Length: 000\r\n\r\n", 200,
         "\"input\":"},
        {"GET /info HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server.port()) + " \r\n\r\n",
         200, "\"input\":"},
        {"GET /info HTTP/1.1\r\nHost:\t127.0.0.1:" + std::to_string(server.port()) + "\t \r\n\r\n",
         200, "\"input\":"},
        // Queries of many fields, all within the request line's 8 KiB.
        {get("/info?" + std::string(1000, '&')), 200, "\"input\":"},
        {get("/info?" + repeat("a&", 4000)), 400, "no parameters"},
        {get("/frame.png?completion=0.5" + repeat("&x", 1000)), 400, "unknown parameter 'x'"},
        {get("/frame.png?completion=0.5&center=%zz"), 400, "malformed query"},
        {get("/frame.png?completion=0.5%"), 400, "malformed query"},
        {get("/frame.png"), 400, "completion is missing"},
        {get("/frame.png?completion=1.5"), 400, "outside 0..1"},
        {get("/frame.png?completion=abc"), 400, "not a number"},
        {get("/frame.png?completion="), 400, "not a number"},
        {get("/frame.png?completion=0.5&completion=0.6"), 400, "more than once"},
        {get("/frame.png?completion=0.5&reverse=1&reverse=1"), 400, "more than once"},
        {get("/frame.png?completion=abc%00def"), 400, "'abc?def'"},
        {get("/frame.png?completion=0.5&input=/etc/passwd"), 400, "unknown parameter 'input'"},
        {get("/frame.png?completion=0.5&background=/etc/passwd"), 400, "not none, checker"},
        {get("/frame.png?completion=0.5&center=10"), 400, "X,Y"},
        {get("/frame.png?completion=0.5&center=1e9,0"), 400, "outside"},
        {get("/frame.png?completion=0.5&reverse=yes"), 400, "not 0 or 1"},
        {get("/frame.png?completion=0.5&quality=best"), 400, "not high or low"},
        {get("/frame.png?completion=0.5&downsample=0"), 400, "at least 1"},
        {get("/frame.png?completion=%0a0.5"), 400, "?0.5"},
        {get("/info?x=1"), 400, "no parameters"},
        {get("/frame.png?completion=0.5&center=" + std::string(9000, '1')), 414, "too long"},
        {"GET /info HTTP/1.1\r\n" + host + "X-Long: " + std::string(9000, 'a') + "\r\n\r\n", 400,
         "bad request"},
        {headers(200), 431, "headers"},
        {headers(65), 431, "headers"},
        {headers(64), 200, "\"input\":"},
        // Not HTTP: the connection is closed unanswered.
        {"NONSENSE\r\n\r\n", 0, ""},
    };
    for (const Case& c : cases) {
        const HttpReply reply = RawHttp(server.port(), c.request);
        const std::string shown = c.request.substr(0, 80);
        EXPECT_EQ(reply.status, c.status) << shown;
        EXPECT_NE(reply.body.find(c.reason), std::string::npos) << shown << ": " << reply.body;
        if (c.status != 0) {
            EXPECT_EQ(reply.body.find('\n'), reply.body.size() - 1) << shown << ": one line";
        }
        ASSERT_EQ(Get(server.port(), "/info").status, 200) << "down after " << shown;
    }
    // A Content-Length that is no number gets the HTTP library's own 400.
    for (const char* length : {"-1", "0x0", "+5", "5 5"}) {
        const std::string request =
            "GET /info HTTP/1.1\r\n" + host + "Content-Length: " + length + "\r\n\r\n";
        EXPECT_EQ(RawHttp(server.port(), request).status, 400) << length;
    }
    // The largest ratio: a layer of one pixel.
    const HttpReply tiny = Get(server.port(), "/frame.png?completion=0.5&downsample=2147483647");
    EXPECT_EQ(tiny.status, 200) << tiny.body;
    EXPECT_NE(tiny.head.find("X-Frame-Size: 1x1"), std::string::npos) << tiny.head;
    ASSERT_EQ(Get(server.port(), "/info").status, 200) << "down after the largest ratio";
    EXPECT_EQ(server.Stop(SIGTERM), 0);
}

// The listening sockets of a process, as "address:port" in /proc's hex.
std::vector<std::string> Listening(pid_t pid, const char* table) {
    // A socket's descriptor is a link reading socket:[12345]. Taking size - 9 characters from
    // position 8 drops the eight of the prefix and the closing bracket, here 14 - 9 = 5 digits.
    std::vector<std::string> inodes;
    for (const auto& fd :
         std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd")) {
        // A descriptor can be closed between the listing and this call; with an error code the
        // call yields an empty path, which has no socket prefix, where it would otherwise throw.
        std::error_code ec;
        const std::string target = std::filesystem::read_symlink(fd.path(), ec).string();
        if (target.rfind("socket:[", 0) == 0) inodes.push_back(target.substr(8, target.size() - 9));
    }
    std::vector<std::string> found;
    // This table covers the process's whole network namespace, other processes' sockets included,
    // hence the match against the inodes collected above.
    std::ifstream in(std::string("/proc/") + std::to_string(pid) + "/net/" + table);
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
        fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >>
            timeout >> inode;
        // 0A is the listening state. Connected sockets have other states and are passed over, even
        // when the server owns them.
        if (state == "0A" && std::find(inodes.begin(), inodes.end(), inode) != inodes.end()) {
            found.push_back(local);
        }
    }
    return found;
}

TEST(PreviewServer, ListensOnTheLoopbackAddressOnly) {
    PreviewProcess server({"--size", "64x36"});
    char port[8];
    std::snprintf(port, sizeof port, "%04X", server.port());
    EXPECT_EQ(Listening(server.pid(), "tcp"),
              std::vector<std::string>{"0100007F:" + std::string(port)});
    // An IPv6 socket on the wildcard address can take IPv4 connections too, so the tcp table alone
    // would not show that only loopback is reachable.
    EXPECT_EQ(Listening(server.pid(), "tcp6"), std::vector<std::string>{});
    EXPECT_EQ(server.Stop(SIGTERM), 0);
}

// Many frames asked for at once: each is rendered or turned away as stale,
// one at least is rendered, and the server goes on. How many meet at the cap
// is the scheduler's doing; the cap itself and the turning away are shown by
// PreviewHandler.RendersAreCappedAndAnOlderWaitingFrameDropped.
TEST(PreviewServer, ConcurrentFramesAreRenderedOrDropped) {
    PreviewProcess server({"--size", "1920x1080"});
    constexpr int kRequests = 12;
    std::vector<std::future<HttpReply>> replies;
    for (int i = 0; i < kRequests; ++i) {
        replies.push_back(std::async(std::launch::async, [&, i] {
            return Get(server.port(), "/frame.png?completion=0." + std::to_string(i % 10));
        }));
    }
    int rendered = 0, dropped = 0;
    for (auto& r : replies) {
        const HttpReply reply = r.get();
        if (reply.status == 200) ++rendered;
        if (reply.status == 503 && reply.body.find("superseded") != std::string::npos) ++dropped;
    }
    // A failed connection, another status or a 503 for another reason falls in neither count and
    // breaks the sum.
    EXPECT_EQ(rendered + dropped, kRequests);
    EXPECT_GE(rendered, 1);
    EXPECT_EQ(Get(server.port(), "/frame.png?completion=0.5").status, 200);
    EXPECT_EQ(server.Stop(SIGTERM), 0) << server.err();
}

// Sends `text` on each socket; false for one the server has closed.
void SendEach(const std::vector<int>& sockets, const std::string& text,
              std::vector<bool>* open = nullptr) {
    for (size_t i = 0; i < sockets.size(); ++i) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error where SIGPIPE would end
        // the test process; MSG_DONTWAIT keeps one full socket from stalling the rest.
        const bool sent =
            send(sockets[i], text.data(), text.size(), MSG_NOSIGNAL | MSG_DONTWAIT) >= 0;
        // The caller sizes the vector: it needs one element per socket before the call.
        if (open != nullptr) (*open)[i] = sent;
    }
}

// Whether the server has closed the connection: an answer or the end of it.
bool ClosedByServer(int s) {
    pollfd p{s, POLLIN, 0};
    if (poll(&p, 1, 0) <= 0) return false;
    char buffer[4096];
    // Zero bytes is an orderly close, more is an answer, and an error such as a reset counts too.
    // The caller asks only while its headers are unfinished, so an answer means the server has
    // given up on them.
    return recv(s, buffer, sizeof buffer, MSG_DONTWAIT) >= 0 || errno != EAGAIN;
}

// Clients that drip their header lines, or say nothing at all, while another
// asks for /info: it is answered while they go on.
TEST(PreviewServer, SlowClientsHoldNoAnswerBack) {
    PreviewProcess server({"--size", "64x36"});
    const std::string head =
        "GET /info HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server.port()) + "\r\n";
    std::vector<int> idle, dripping;
    for (int i = 0; i < 300; ++i) idle.push_back(Connect(server.port()));
    for (int i = 0; i < 100; ++i) dripping.push_back(Connect(server.port()));
    SendEach(dripping, head);
    std::atomic<bool> answered{false};
    std::thread drip([&] {
        // Bounds the test when the server never answers.
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!answered && std::chrono::steady_clock::now() < give_up) {
            SendEach(dripping, "X-Drip: 1\r\n");
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });
    const HttpReply reply = Get(server.port(), "/info");
    answered = true;
    // Joined before the sockets are closed: the thread still writes to them, and a closed
    // descriptor's number can be given to something else.
    drip.join();
    EXPECT_EQ(reply.status, 200);
    for (int s : idle) close(s);
    for (int s : dripping) close(s);

    // One that drips on is cut off: its header block has a time limit.
    const int s = Connect(server.port());
    ASSERT_GE(s, 0);
    bool closed = false;
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    SendEach({s}, head);
    while (!closed && std::chrono::steady_clock::now() < give_up) {
        std::vector<bool> open(1);
        SendEach({s}, "X-Drip: 1\r\n", &open);
        // A write can still succeed after the server has closed, since the error shows only on a
        // later one, so the reading side is checked as well.
        closed = !open[0] || ClosedByServer(s);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    close(s);
    EXPECT_TRUE(closed) << "a client dripping header lines keeps its connection";
    EXPECT_EQ(Get(server.port(), "/info").status, 200);
    EXPECT_EQ(server.Stop(SIGTERM), 0) << server.err();
}

// The tests below hold thousands of connections, more than a common soft
// limit of descriptors.
void RaiseFileLimit() {
    rlimit files{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &files), 0);
    files.rlim_cur = files.rlim_max;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &files), 0);
    ASSERT_GE(files.rlim_cur, rlim_t{4200}) << "the hard limit of descriptors is too low";
}

// The server's sockets on port whose clients have closed and it has not.
int CloseWaits(int port) {
    char local[16];
    std::snprintf(local, sizeof local, "0100007F:%04X", port);
    std::ifstream in("/proc/net/tcp");
    std::string line;
    int count = 0;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string slot, address, remote, state;
        fields >> slot >> address >> remote >> state;
        count += address == local && state == "08";
    }
    return count;
}

// Thousands of connections opened and closed at once, then as many held
// and closed: each is closed on the server's side too, and it answers.
TEST(PreviewServer, ConnectionChurnLeavesItAnswering) {
    RaiseFileLimit();
    PreviewProcess server({"--size", "64x36"});
    for (int i = 0; i < 2000; ++i) {
        const int s = Connect(server.port());
        ASSERT_GE(s, 0) << "connection " << i << " refused";
        close(s);
    }
    std::vector<int> held;
    for (int i = 0; i < 2000; ++i) {
        held.push_back(Connect(server.port()));
        ASSERT_GE(held.back(), 0) << "connection " << i << " refused";
    }
    for (int s : held) close(s);
    std::future<HttpReply> info =
        std::async(std::launch::async, [&] { return Get(server.port(), "/info"); });
    // It answers within milliseconds once the handshake is through; a
    // handshake the kernel drops while its queue is still full is tried
    // again 1 s and 3 s later, so this only bounds a server that never answers.
    ASSERT_EQ(info.wait_for(std::chrono::seconds(10)), std::future_status::ready)
        << "no answer after the churn";
    EXPECT_EQ(info.get().status, 200);
    // Only a bound for a failing run.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (CloseWaits(server.port()) > 0 && std::chrono::steady_clock::now() < give_up) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(CloseWaits(server.port()), 0) << "sockets left in CLOSE-WAIT";
    EXPECT_EQ(server.Stop(SIGTERM), 0) << server.err();
}

// A hundred clients that drip header lines and come back each time they
// are cut off, while another asks for frame after frame.
TEST(PreviewServer, DrippingClientsThatReconnectLeaveFramesFlowing) {
    PreviewProcess server({"--size", "64x36"});
    const std::string head =
        "GET /info HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server.port()) + "\r\n";
    std::atomic<bool> done{false};
    std::atomic<int> comebacks{0};
    std::thread drippers([&] {
        std::vector<int> clients;
        for (int i = 0; i < 100; ++i) clients.push_back(Connect(server.port()));
        SendEach(clients, head);
        while (!done) {
            std::vector<bool> open(clients.size());
            SendEach(clients, "X-Drip: 1\r\n", &open);
            for (size_t i = 0; i < clients.size(); ++i) {
                if (open[i] && !ClosedByServer(clients[i])) continue;
                close(clients[i]);
                clients[i] = Connect(server.port());
                SendEach({clients[i]}, head);
                ++comebacks;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        for (int s : clients) close(s);
    });
    // Past the header block's time, so that every dripper has been cut off
    // and come back once or so; only a bound for a failing run past that.
    int frames = 0, failed = 0;
    const auto start = std::chrono::steady_clock::now();
    while (
        (comebacks < 100 || std::chrono::steady_clock::now() - start < std::chrono::seconds(8)) &&
        std::chrono::steady_clock::now() - start < std::chrono::seconds(60)) {
        const HttpReply reply =
            Get(server.port(), "/frame.png?completion=0." + std::to_string(frames % 10));
        ++frames;
        if (reply.status != 200) ++failed;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    done = true;
    drippers.join();
    EXPECT_GE(comebacks, 100) << "the dripping clients were not cut off";
    EXPECT_EQ(failed, 0) << "of " << frames << " frames";
    EXPECT_EQ(server.Stop(SIGTERM), 0) << server.err();
}

// Every request of a burst gets an answer, a frame or a 503 that says when
// to ask again, never a closed connection.
TEST(PreviewServer, EveryRequestOfABurstIsAnswered) {
    RaiseFileLimit();
    PreviewProcess server({"--size", "320x180"});
    std::vector<int> clients;
    for (int i = 0; i < 500; ++i) {
        clients.push_back(Connect(server.port()));
        ASSERT_GE(clients.back(), 0) << "connection " << i << " refused";
        const std::string target =
            i % 2 == 0 ? "/info" : "/frame.png?completion=0." + std::to_string(i % 10);
        SendEach({clients.back()}, GetRequest(server.port(), target));
    }
    int answered = 0, other = 0, without_retry = 0;
    for (int s : clients) {
        const HttpReply reply = ReadReply(s);
        close(s);
        answered += reply.status == 200 || reply.status == 503;
        other += reply.status != 200 && reply.status != 503;
        without_retry +=
            reply.status == 503 && reply.head.find("Retry-After: ") == std::string::npos;
    }
    EXPECT_EQ(answered, 500) << other << " not answered 200 or 503";
    EXPECT_EQ(without_retry, 0);
    EXPECT_EQ(Get(server.port(), "/info").status, 200);
    EXPECT_EQ(server.Stop(SIGTERM), 0) << server.err();
}

// Header blocks of megabytes, several at once: each is refused without the
// server holding it.
TEST(PreviewServer, HeaderFloodsKeepMemoryBounded) {
    if (UnderSanitizer()) GTEST_SKIP() << "a sanitizer's own memory";
    PreviewProcess server({"--size", "64x36"});
    ASSERT_EQ(Get(server.port(), "/info").status, 200);
    // VmHWM is the peak, so memory taken and given back during the floods still counts. The
    // request before it gets the first-use allocations into the baseline.
    const long before = MemoryKiB(server.pid(), "VmHWM");
    std::string flood =
        "GET /info HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server.port()) + "\r\n";
    const std::string line = "X-Flood: " + std::string(100, 'a') + "\r\n";
    while (flood.size() < (size_t{16} << 20)) flood += line;
    flood += "\r\n";
    std::vector<std::future<HttpReply>> floods;
    for (int i = 0; i < 4; ++i) {
        floods.push_back(
            std::async(std::launch::async, [&] { return RawHttp(server.port(), flood); }));
    }
    // All four floods held whole would be 4 * 16 = 64 MiB, twice the growth allowed below (32 *
    // 1024 KiB).
    for (auto& f : floods) EXPECT_EQ(f.get().status, 431);
    EXPECT_EQ(Get(server.port(), "/info").status, 200);
    EXPECT_LT(MemoryKiB(server.pid(), "VmHWM") - before, 32 * 1024);
    EXPECT_EQ(server.Stop(SIGTERM), 0) << server.err();
}

// A 1080p input after frames of several ratios at once, as a page's drags
// and a script's requests ask for them.
TEST(PreviewServer, MemoryAtRestStaysSmall) {
    if (UnderSanitizer()) GTEST_SKIP() << "a sanitizer's own memory";
    TempDir dir;
    RawImage fixture{1920, 1080, 4, OIIO::TypeDesc::UINT16, {}};
    fixture.values.resize(size_t{1920} * 1080 * 4);
    for (size_t i = 0; i < fixture.values.size(); ++i) fixture.values[i] = (i * 37) % 65536;
    const std::string file = dir / "input.png";
    WriteRaw(file, fixture);
    PreviewProcess server({"--input", file});
    for (int round = 0; round < 6; ++round) {
        std::vector<std::future<HttpReply>> replies;
        // Five distinct ratios and a second full-size frame, all at once; the completion changes
        // with the round, 0.1 to 0.6, so a round does not repeat the frames of the one before.
        for (const char* ratio : {"1", "2", "3", "5", "7", "1"}) {
            const std::string target =
                "/frame.png?completion=0." + std::to_string(round + 1) + "&downsample=" + ratio;
            replies.push_back(
                std::async(std::launch::async, [&, target] { return Get(server.port(), target); }));
        }
        for (auto& r : replies) {
            const int status = r.get().status;
            EXPECT_TRUE(status == 200 || status == 503) << status;
        }
    }
    // VmRSS is what the process holds now, after the replies, and not its peak. The input alone is
    // 1920 * 1080 * 4 = 8294400 samples, about 16 MiB at 16 bits each.
    EXPECT_LT(MemoryKiB(server.pid(), "VmRSS"), 300 * 1024);
    EXPECT_EQ(server.Stop(SIGTERM), 0) << server.err();
}

// The layer of a new ratio takes long to make for a large one; frames of
// other ratios do not wait for it.
// --threads sets the pool the preview renders on, as for every other command.
TEST(PreviewFrames, RenderOnTheThreadsAskedFor) {
    const std::string lib =
        (std::filesystem::path(DRAVELIN_TOOL).parent_path() / "Dravelin.so").string();
    for (int threads : {1, 3}) {
        const Options options = ParseCommandLine({"preview", "--size", "64x36", "--threads",
                                                  std::to_string(threads), "--lib", lib})
                                    .options;
        int seen = 0;
        PreviewFrames frames(
            options, [&](const Picture& input, const Options& frame, minihost::ThreadPool& pool) {
                seen = pool.threads();
                return MakeLayer(input, frame, pool);
            });
        Options half = frames.options();
        half.downsample_x = half.downsample_y = 2;
        EXPECT_EQ(frames.Render(half)->width, 32);
        EXPECT_EQ(seen, threads);
    }
}

TEST(PreviewFrames, ANewRatioHoldsNoOtherFrameBack) {
    const std::string lib =
        (std::filesystem::path(DRAVELIN_TOOL).parent_path() / "Dravelin.so").string();
    const Options options = ParseCommandLine({"preview", "--size", "64x36", "--lib", lib}).options;
    std::promise<void> entered, release;
    const std::shared_future<void> released = release.get_future().share();
    PreviewFrames frames(
        options, [&](const Picture& input, const Options& frame, minihost::ThreadPool& pool) {
            if (frame.downsample_x == 7) {
                entered.set_value();
                released.wait();
            }
            return MakeLayer(input, frame, pool);
        });
    Options slow = frames.options();
    slow.downsample_x = slow.downsample_y = 7;
    std::future<std::optional<PreviewFrame>> slow_frame =
        std::async(std::launch::async, [&] { return frames.Render(slow); });
    entered.get_future().wait();
    std::future<std::optional<PreviewFrame>> other =
        std::async(std::launch::async, [&] { return frames.Render(frames.options()); });
    // Only a bound for a failing run; a passing one returns at once.
    const bool rendered = other.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    release.set_value();
    EXPECT_TRUE(rendered) << "a frame at another ratio waited for the new ratio's layer";
    EXPECT_EQ(other.get()->width, 64);
    EXPECT_EQ(slow_frame.get()->width, 10);
}

// The request handling without a socket, as a fuzz target drives it.
TEST(PreviewHandler, AnswersParsedRequests) {
    const std::string lib =
        (std::filesystem::path(DRAVELIN_TOOL).parent_path() / "Dravelin.so").string();
    PreviewFrames frames(ParseCommandLine({"preview", "--size", "64x36", "--lib", lib}).options);
    // No socket is opened; 8080 is just the port that the Host header is compared with.
    PreviewHandler handler(frames, 8080);
    const std::pair<std::string, std::string> host{"host", "127.0.0.1:8080"};
    struct Case {
        PreviewRequest request;
        int status;
        std::string body;
    };
    const Case cases[] = {
        {{"GET", "/info", {host}}, 200, "\"width\":64,\"height\":36"},
        {{"GET", "/frame.png?completion=50%25&center=10,20", {host}}, 200, "PNG"},
        {{"GET", "/info", {}}, 403, "the Host header must be 127.0.0.1:8080\n"},
        {{"GET", "/frame.png?completion=0.5&quality=best", {host}}, 400, "not high or low"},
        {{"OPTIONS", "/info", {host}}, 404, "not found"},
    };
    for (const Case& c : cases) {
        const PreviewResponse res = handler.Handle(c.request);
        EXPECT_EQ(res.status, c.status) << c.request.target;
        EXPECT_NE(res.body.find(c.body), std::string::npos) << c.request.target << ": " << res.body;
    }
}

// With as many renders held as may run at once, of two more frames asked
// for, the one that waited longer is turned away before anything else
// answers, and the other is rendered once a slot is free.
TEST(PreviewHandler, RendersAreCappedAndAnOlderWaitingFrameDropped) {
    const std::string lib =
        (std::filesystem::path(DRAVELIN_TOOL).parent_path() / "Dravelin.so").string();
    const Options options = ParseCommandLine({"preview", "--size", "64x36", "--lib", lib}).options;
    // Guards held, released and answers, which the layer maker, the asking threads and the test
    // share. Each change is followed by a notify on changed, as the waits below sleep until one
    // comes.
    std::mutex mutex;
    std::condition_variable changed;
    int held = 0;
    bool released = false;
    std::vector<int> answers;  // statuses in the order they came
    // Frames at a new downsample ratio hold their render slot in making the layer.
    PreviewFrames frames(
        options, [&](const Picture& input, const Options& frame, minihost::ThreadPool& pool) {
            // Ratio 1 passes straight through, so the two later frames are held back by the cap
            // alone and not by this wait.
            if (frame.downsample_x > 1) {
                std::unique_lock lock(mutex);
                ++held;
                changed.notify_all();
                changed.wait(lock, [&] { return released; });
            }
            return MakeLayer(input, frame, pool);
        });
    PreviewHandler handler(frames, 8080);
    auto ask = [&](const std::string& query) {
        return std::async(std::launch::async, [&, query] {
            // Called without the mutex: the layer maker takes it inside this call, on a held
            // frame, and locking it here first would deadlock.
            PreviewResponse res =
                handler.Handle({"GET", "/frame.png?" + query, {{"host", "127.0.0.1:8080"}}});
            std::lock_guard lock(mutex);
            answers.push_back(res.status);
            changed.notify_all();
            return res;
        });
    };
    constexpr int kSlots = PreviewHandler::kRendersAtOnce;
    std::vector<std::future<PreviewResponse>> slow;
    // Each frame has a ratio of its own, 2, 3 and so on, so each makes a layer and is counted in
    // held. Frames sharing a ratio might share a layer, and held would stop short of kSlots.
    for (int k = 0; k < kSlots; ++k)
        slow.push_back(ask("completion=0.5&downsample=" + std::to_string(k + 2)));
    {
        std::unique_lock lock(mutex);
        // An answer first would be a refusal: then there is nothing to hold.
        changed.wait(lock, [&] { return held == kSlots || !answers.empty(); });
        // The fatal check below leaves the test, and the futures' destructors then wait for their
        // tasks. Letting the held frames go first keeps a failure from becoming a hang.
        if (held != kSlots) {
            released = true;
            changed.notify_all();
        }
    }
    ASSERT_EQ(held, kSlots);
    std::future<PreviewResponse> a = ask("completion=0.3");
    std::future<PreviewResponse> b = ask("completion=0.6");
    {
        std::unique_lock lock(mutex);
        // With every slot held, no render can finish, so the first answer can only be a refusal,
        // and it must come before the release.
        changed.wait(lock, [&] { return !answers.empty(); });
        EXPECT_EQ(answers.front(), 503) << "a frame rendered beyond the cap";
        released = true;
        changed.notify_all();
    }
    for (auto& s : slow) EXPECT_EQ(s.get().status, 200);
    const PreviewResponse ra = a.get(), rb = b.get();
    // Either request may have been the first to arrive, as their threads start in no fixed order,
    // so the roles are read from the statuses. If neither was refused, the body check on dropped
    // fails.
    const PreviewResponse& dropped = ra.status == 503 ? ra : rb;
    const PreviewResponse& rendered = ra.status == 503 ? rb : ra;
    EXPECT_NE(dropped.body.find("superseded"), std::string::npos) << dropped.body;
    EXPECT_EQ(rendered.status, 200) << rendered.body;
    // Every slot is given back.
    EXPECT_EQ(
        handler.Handle({"GET", "/frame.png?completion=0.9", {{"host", "127.0.0.1:8080"}}}).status,
        200);
}

// A frame whose client has gone, waiting for a slot or making its layer,
// gives its place up: the waiting one at once, the rendering one before its
// render, and its slot serves the next frame.
TEST(PreviewHandler, AFrameGivenUpFreesItsPlace) {
    const std::string lib =
        (std::filesystem::path(DRAVELIN_TOOL).parent_path() / "Dravelin.so").string();
    const Options options = ParseCommandLine({"preview", "--size", "64x36", "--lib", lib}).options;
    std::mutex mutex;
    std::condition_variable changed;
    int held = 0;
    bool released = false;
    PreviewFrames frames(
        options, [&](const Picture& input, const Options& frame, minihost::ThreadPool& pool) {
            if (frame.downsample_x > 1) {
                std::unique_lock lock(mutex);
                ++held;
                changed.notify_all();
                changed.wait(lock, [&] { return released; });
            }
            return MakeLayer(input, frame, pool);
        });
    PreviewHandler handler(frames, 8080);
    std::atomic<bool> first_gone{false}, waiting_gone{false};
    auto ask = [&](const std::string& query, std::atomic<bool>* gone) {
        return std::async(std::launch::async, [&, query, gone] {
            return handler.Handle({"GET", "/frame.png?" + query, {{"host", "127.0.0.1:8080"}}},
                                  [gone] { return gone != nullptr && gone->load(); });
        });
    };
    std::vector<std::future<PreviewResponse>> rendering;
    rendering.push_back(ask("completion=0.5&downsample=2", &first_gone));
    rendering.push_back(ask("completion=0.5&downsample=3", nullptr));
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return held == PreviewHandler::kRendersAtOnce; });
    }
    std::future<PreviewResponse> waiting = ask("completion=0.3", &waiting_gone);
    waiting_gone = true;
    // Only a bound for a failing run; a passing one returns at once.
    ASSERT_EQ(waiting.wait_for(std::chrono::seconds(30)), std::future_status::ready)
        << "a frame given up waited for a slot";
    const PreviewResponse left = waiting.get();
    EXPECT_EQ(left.status, 503);
    EXPECT_NE(left.body.find("given up"), std::string::npos) << left.body;
    first_gone = true;
    {
        std::lock_guard lock(mutex);
        released = true;
    }
    changed.notify_all();
    const PreviewResponse first = rendering[0].get();
    EXPECT_EQ(first.status, 503);
    EXPECT_NE(first.body.find("given up"), std::string::npos) << first.body;
    EXPECT_EQ(rendering[1].get().status, 200);
    for (int k = 0; k < PreviewHandler::kRendersAtOnce; ++k) {
        EXPECT_EQ(ask("completion=0.9&downsample=4", nullptr).get().status, 200);
    }
}

TEST(LatestWins, TheNewestWaitingCallerTakesTheFreedSlot) {
    LatestWins gate(1);
    LatestWins::Pass held = gate.Enter();
    ASSERT_TRUE(held);
    auto wait_for_waiter = [&] {
        while (!gate.waiting()) std::this_thread::yield();
    };
    std::future<bool> older = std::async(std::launch::async, [&] { return bool(gate.Enter()); });
    // Without this the newer caller might enter first and be the one displaced.
    wait_for_waiter();
    std::promise<void> release;
    std::future<bool> newer = std::async(std::launch::async, [&] {
        LatestWins::Pass pass = gate.Enter();
        release.get_future().wait();
        return bool(pass);
    });
    EXPECT_FALSE(older.get());  // displaced before a slot came free
    // The older caller has been answered, so a waiter seen now is the newer one; the slot must not
    // come free before it queues. Moving held into a scoped Pass then gives the slot back at the
    // brace.
    wait_for_waiter();
    { LatestWins::Pass gone = std::move(held); }
    release.set_value();
    // The task's locals are destroyed before its result is ready, so once this returns the newer
    // caller's pass has been given back.
    EXPECT_TRUE(newer.get());
    EXPECT_TRUE(gate.Enter());  // every slot is given back
}

TEST(PreviewCommand, StopsCleanlyOnSignalsAndFailsInOneLine) {
    for (int signal : {SIGTERM, SIGINT}) {
        PreviewProcess server({"--size", "64x36"});
        EXPECT_EQ(server.Stop(signal), 0) << signal << ": " << server.err();
        EXPECT_EQ(server.err(), "");
    }
    PreviewProcess first({"--size", "64x36"});
    const RunResult busy =
        RunTool({"preview", "--size", "64x36", "--port", std::to_string(first.port())});
    EXPECT_EQ(busy.exit_code, 1);
    EXPECT_EQ(busy.err, "dravelin: cannot listen on 127.0.0.1:" + std::to_string(first.port()) +
                            " (is the port in use?)\n");
    TempDir dir;
    const std::string picture = dir / "bg.png";
    // A readable picture (2 * 2 * 4 = 16 samples), so the refusal is about files as backgrounds
    // and not about this one.
    WriteRaw(picture, RawImage{2, 2, 4, OIIO::TypeDesc::UINT8, std::vector<double>(16, 255)});
    const RunResult file_background = RunTool({"preview", "--background", picture});
    EXPECT_EQ(file_background.exit_code, 2);
    EXPECT_NE(file_background.err.find("the preview takes none, checker or a colour"),
              std::string::npos)
        << file_background.err;
    const std::string help = RunTool({"preview", "--help"}).out;
    // The trailing space keeps a longer option that begins the same from matching. The slice below
    // runs to the next line that starts an option, or to the end of the help if there is none.
    const size_t background = help.find("  --background ");
    ASSERT_NE(background, std::string::npos) << help;
    const std::string line = help.substr(background, help.find("\n  --", background) - background);
    EXPECT_EQ(line.find("FILE"), std::string::npos) << line;
    EXPECT_NE(line.find("(default checker)"), std::string::npos) << line;
    const RunResult bad_port = RunTool({"preview", "--port", "70000"});
    EXPECT_EQ(bad_port.exit_code, 2);
}

// Clients that drip header lines without end, and an open tab's idle
// connection, do not hold off the exit.
TEST(PreviewCommand, StopsWhateverTheClients) {
    for (int signal : {SIGINT, SIGTERM}) {
        PreviewProcess server({"--size", "64x36"});
        const std::string head =
            "GET /info HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server.port()) + "\r\n";
        std::vector<int> clients;
        for (int i = 0; i < 20; ++i) clients.push_back(Connect(server.port()));
        SendEach(clients, head);
        const int tab = Connect(server.port());
        // A complete request without Connection: close, which HTTP/1.1 keeps open after the
        // answer, as an idle tab's connection would be.
        SendEach({tab}, head + "\r\n");
        pollfd answer{tab, POLLIN, 0};
        // Waits up to 30 s until the answer is there, so the connection is really idle at the
        // signal. The check is fatal and comes before the thread: leaving the test with a thread
        // not joined would end the process.
        ASSERT_EQ(poll(&answer, 1, 30000), 1);
        std::atomic<bool> stopped{false}, gave_up{false};
        std::thread drip([&] {
            // Bounds the test when the server waits for its clients.
            const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (!stopped) {
                if (std::chrono::steady_clock::now() > give_up) {
                    gave_up = true;
                    break;
                }
                SendEach(clients, "X-Drip: 1\r\n");
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        });
        EXPECT_EQ(server.Stop(signal), 0) << server.err();
        stopped = true;
        drip.join();
        // Exit status 0 is not enough: a server that waits for its clients would also exit once
        // the dripping stops after 60 s.
        EXPECT_FALSE(gave_up) << signal << ": the server waited for its clients";
        for (int s : clients) close(s);
        close(tab);
    }
}

TEST(PreviewCommand, OpensTheDesktopsBrowserWhenThereIsOne) {
    TempDir bin;
    const std::string opened = bin / "opened";
    {
        // The inner block closes the script before it is run; Linux refuses to execute a file open
        // for writing. The script writes to a .part file and renames it, so a file named opened is
        // complete as soon as it exists.
        std::ofstream script(bin / "xdg-open");
        // The browser's signal mask too: it must not inherit the server's.
        // awk, not sh, which clears the mask it starts with.
        script << "#!/usr/bin/awk -f\nBEGIN {\n  out = \"" << opened << ".part\"\n"
               << "  print ARGV[1] > out\n"
               << "  while ((getline line < \"/proc/self/status\") > 0)\n"
               << "    if (line ~ /^SigBlk/) print line > out\n"
               << "  close(out)\n  system(\"mv \" out \" " << opened << "\")\n}\n";
    }
    std::filesystem::permissions(bin / "xdg-open", std::filesystem::perms::owner_all);
    // Puts the test's xdg-open ahead of a real one; the system directories stay for the mv that
    // the script runs.
    const std::string path = "PATH=" + bin.path().string() + ":/usr/bin:/bin";
    {
        PreviewProcess server({"--size", "64x36", "--open"}, {path, "DISPLAY=:99"});
        for (int i = 0; i < 1000 && !std::filesystem::exists(opened); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        std::ifstream in(opened);
        std::string line, mask;
        std::getline(in, line);
        std::getline(in, mask);
        EXPECT_EQ(line, server.url());
        EXPECT_EQ(mask, "SigBlk:\t0000000000000000");
        EXPECT_EQ(server.Stop(SIGTERM), 0);
    }
    // Both variables are emptied, so one set where the tests run does not count as a desktop. The
    // server still runs and stops with 0; the missing browser is only reported.
    PreviewProcess headless({"--size", "64x36", "--open"}, {path, "DISPLAY=", "WAYLAND_DISPLAY="});
    EXPECT_EQ(headless.Stop(SIGTERM), 0);
    EXPECT_EQ(headless.err(), "dravelin preview: no desktop to open a browser on\n");
}

}  // namespace
}  // namespace dravelin::tool::test
