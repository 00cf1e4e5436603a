// The preview's connections: accepted by a thread of ours that bounds them
// and keeps their deadlines, read and written by the HTTP library on its
// own threads (epoll, a small pool), answered on threads of ours while the
// library holds the connection aside. No thread of the library ever waits
// for an answer, so a render holds back no other connection.
#include "tool/preview/PreviewServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <list>
#include <mutex>
#include <optional>
#include <thread>

#include "tool/base/Failure.h"

namespace dravelin::tool {

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;
using Clock = std::chrono::steady_clock;

constexpr const char* kAddress = "127.0.0.1";
// What the library may hold for one connection, the header block being read
// included: past it the request gets 431 unread. It parses a query's fields
// into it as well, some 60 bytes each, and the 8 KiB a request target may
// have hold over 4,000 of them.
constexpr size_t kConnectionMemory = 320 * 1024;
// Requests answered at once, their answers being made or sent; a request
// past them gets 503 and Retry-After.
constexpr size_t kMaxAnswering = 64;
// Open connections, most of them reading a request: at the cap a new one
// displaces the one idle longest, and with none idle it waits in the
// kernel's queue until one closes.
constexpr size_t kMaxOpen = 256;
// The library's own bound, shared out among its threads: it counts the
// connections cut and not yet closed too, and it is ours that holds.
constexpr unsigned kLibraryConnections = 16 * kMaxOpen;
// A connection is idle between requests, or once its first header block has
// taken this long: a client that means to ask has asked by then.
constexpr auto kIdleAfter = std::chrono::seconds(1);
// Time for a connection's header block, from its opening or the end of its
// last answer, however the bytes trickle in.
constexpr auto kHeaderTime = std::chrono::seconds(5);
// Time to send an answer, however slowly the client reads it.
constexpr auto kSendTime = std::chrono::seconds(20);
// A connection handed to the library and never begun by it.
constexpr auto kNeverBegun = std::chrono::seconds(5);
// Silence on a connection (the library's own timeout).
constexpr unsigned kIdleSeconds = 10;
// The library's threads only read, parse and write.
constexpr unsigned kLibraryThreads = 2;
// Threads that answer: a frame holds one while it renders or waits for a
// render slot, and everything else answers at once.
constexpr int kAnswerThreads = PreviewHandler::kRendersAtOnce + 4;
// How long a stopping server waits for connections held aside to come back.
constexpr auto kStopWait = std::chrono::seconds(2);

enum class Phase { kReading, kAnswering, kSending };

// A connection as the accepting thread watches it.
struct Watched {
    int fd = -1;     // the library's, which it closes
    int watch = -1;  // a duplicate of ours, to cut the connection short and see its client leave
    Clock::time_point added;
    Clock::time_point since;  // the start of its current phase
    Phase phase = Phase::kReading;
    bool answered_once = false;
    bool cut = false;
    bool taken = false;                       // the library has begun with it
    std::shared_ptr<std::atomic<bool>> gone;  // while answering: its client has left

    bool Idle(Clock::time_point now) const {
        return !cut && phase == Phase::kReading && (answered_once || now - since >= kIdleAfter);
    }
};

// What a request carries from its first line to its end.
struct Exchange {
    std::string target;
    bool begun = false;  // its header block has been seen
    bool asked = false;  // handed to an answering thread
    bool queued = false;
    std::optional<PreviewResponse> answer;  // set by the answering thread
};

// Threads that run jobs in the order they come.
class Answerers {
public:
    explicit Answerers(int threads) {
        for (int i = 0; i < threads; ++i) threads_.emplace_back([this] { Work(); });
    }
    ~Answerers() { Finish(); }

    void Post(std::function<void()> job) {
        {
            std::lock_guard lock(mutex_);
            jobs_.push_back(std::move(job));
        }
        changed_.notify_one();
    }

    // Runs what is posted, then ends the threads.
    void Finish() {
        {
            std::lock_guard lock(mutex_);
            finishing_ = true;
        }
        changed_.notify_all();
        for (std::thread& t : threads_) {
            if (t.joinable()) t.join();
        }
    }

private:
    void Work() {
        std::unique_lock lock(mutex_);
        for (;;) {
            changed_.wait(lock, [&] { return finishing_ || !jobs_.empty(); });
            if (jobs_.empty()) return;
            std::function<void()> job = std::move(jobs_.front());
            jobs_.pop_front();
            lock.unlock();
            job();
            lock.lock();
        }
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::function<void()>> jobs_;
    bool finishing_ = false;
    std::vector<std::thread> threads_;
};

bool HasBody(MHD_Connection* c) {
    const char* length = MHD_lookup_connection_value(c, MHD_HEADER_KIND, "Content-Length");
    return MHD_lookup_connection_value(c, MHD_HEADER_KIND, "Transfer-Encoding") != nullptr ||
           (length != nullptr && std::atol(length) != 0);
}

PreviewRequest RequestOf(MHD_Connection* c, const char* method, const std::string& target) {
    PreviewRequest req{method, target, {}};
    MHD_get_connection_values_n(
        c, MHD_HEADER_KIND,
        [](void* into, MHD_ValueKind, const char* key, size_t key_size, const char* value,
           size_t value_size) {
            static_cast<Pairs*>(into)->emplace_back(std::string(key, key_size),
                                                    std::string(value, value_size));
            return MHD_YES;
        },
        &req.headers);
    return req;
}

}  // namespace

struct PreviewServer::Impl {
    int port = 0;
    int listener = -1;
    int wake[2] = {-1, -1};
    std::unique_ptr<PreviewHandler> handler;
    MHD_Daemon* daemon = nullptr;
    std::atomic<bool> stopping{false};
    std::atomic<int> held_aside{0};  // connections suspended for an answer
    Answerers answerers{kAnswerThreads};
    std::mutex mutex;  // for connections and what they hold; never held across a wait
    std::list<Watched> connections;

    Watched* Of(MHD_Connection* c) {
        const MHD_ConnectionInfo* info =
            MHD_get_connection_info(c, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
        return info != nullptr ? static_cast<Watched*>(info->socket_context) : nullptr;
    }

    void Enter(MHD_Connection* c, Phase phase) {
        if (Watched* w = Of(c)) {
            std::lock_guard lock(mutex);
            w->phase = phase;
            w->since = Clock::now();
        }
    }

    // Whether there is room to answer c's request; if so, c is answering.
    bool StartAnswer(MHD_Connection* c, std::shared_ptr<std::atomic<bool>> gone) {
        Watched* w = Of(c);
        std::lock_guard lock(mutex);
        const size_t answering =
            std::count_if(connections.begin(), connections.end(),
                          [](const Watched& o) { return !o.cut && o.phase != Phase::kReading; });
        if (answering >= kMaxAnswering) return false;
        if (w != nullptr) {
            w->phase = Phase::kAnswering;
            w->since = Clock::now();
            w->gone = std::move(gone);
        }
        return true;
    }

    void Wake() {
        const char byte = 0;
        [[maybe_unused]] const ssize_t n = write(wake[1], &byte, 1);
    }

    static void* Begin(void*, const char* uri, MHD_Connection*) {
        auto* exchange = new Exchange;
        exchange->target = uri != nullptr ? uri : "";
        return exchange;
    }

    static MHD_Result Queue(Impl* impl, MHD_Connection* c, const PreviewResponse& res) {
        MHD_Response* response = MHD_create_response_from_buffer(
            res.body.size(), const_cast<char*>(res.body.data()), MHD_RESPMEM_MUST_COPY);
        if (response == nullptr) return MHD_NO;
        for (const auto& [name, value] : res.headers) {
            MHD_add_response_header(response, name.c_str(), value.c_str());
        }
        if (res.close) MHD_add_response_header(response, MHD_HTTP_HEADER_CONNECTION, "close");
        const MHD_Result queued =
            MHD_queue_response(c, static_cast<unsigned>(res.status), response);
        MHD_destroy_response(response);
        impl->Enter(c, Phase::kSending);
        return queued;
    }

    // Called once the header block is in, then for each piece of a body,
    // then once more at its end, and again when an answer is ready.
    static MHD_Result Answer(void* cls, MHD_Connection* c, const char*, const char* method,
                             const char*, const char*, size_t* upload_size, void** request) {
        Impl* impl = static_cast<Impl*>(cls);
        auto* exchange = static_cast<Exchange*>(*request);
        if (exchange == nullptr) return MHD_NO;
        if (!exchange->begun) {
            exchange->begun = true;
            // A request with a body is answered before it is read; the
            // library then closes the connection rather than read it.
            if (!HasBody(c)) return MHD_YES;
        }
        *upload_size = 0;
        if (exchange->answer) {
            exchange->queued = true;
            --impl->held_aside;
            return Queue(impl, c, *exchange->answer);
        }
        if (exchange->asked || exchange->queued) return MHD_YES;
        auto gone = std::make_shared<std::atomic<bool>>(false);
        if (!impl->StartAnswer(c, gone) || impl->stopping) {
            exchange->queued = true;
            return Queue(impl, c, PreviewHandler::Busy());
        }
        exchange->asked = true;
        ++impl->held_aside;
        MHD_suspend_connection(c);
        impl->answerers.Post(
            [impl, c, exchange, gone, req = RequestOf(c, method, exchange->target)] {
                exchange->answer = impl->handler->Handle(
                    req, [impl, gone] { return gone->load() || impl->stopping.load(); });
                MHD_resume_connection(c);
            });
        impl->Wake();
        return MHD_YES;
    }

    static void End(void* cls, MHD_Connection* c, void** request, MHD_RequestTerminationCode) {
        Impl* impl = static_cast<Impl*>(cls);
        auto* exchange = static_cast<Exchange*>(*request);
        if (exchange != nullptr && exchange->asked && !exchange->queued) --impl->held_aside;
        delete exchange;
        *request = nullptr;
        if (Watched* w = impl->Of(c)) {
            std::lock_guard lock(impl->mutex);
            w->phase = Phase::kReading;
            w->since = Clock::now();
            w->answered_once = true;
            w->gone.reset();
        }
    }

    static void Notify(void* cls, MHD_Connection* c, void** context,
                       MHD_ConnectionNotificationCode code) {
        Impl* impl = static_cast<Impl*>(cls);
        int watch = -1;
        {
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
                watch = w.watch;
                return true;
            });
            *context = nullptr;
        }
        if (watch >= 0) close(watch);
        // A place is free: the accepting thread may take the next one.
        impl->Wake();
    }

    // Under the lock, which keeps w.watch open; shutdown never waits.
    void Cut(Watched& w) {
        shutdown(w.watch, SHUT_RDWR);
        w.cut = true;
    }

    // Cuts the connections past their phase's deadline and forgets those the
    // library never began; the time to the next deadline, -1 for none.
    int CutLate();
    // Whether a new connection has a place, its own or an idle one's.
    bool Room();
    void Admit(int fd, const sockaddr_in& address);
    // The clients, among those waiting for an answer, that have left.
    void SeeLeavers(const std::vector<pollfd>& ready,
                    const std::vector<std::shared_ptr<std::atomic<bool>>>& gone);
};

int PreviewServer::Impl::CutLate() {
    std::lock_guard lock(mutex);
    const Clock::time_point now = Clock::now();
    Clock::duration next = Clock::duration::max();
    for (auto it = connections.begin(); it != connections.end();) {
        Watched& w = *it;
        if (!w.taken && now - w.added > kNeverBegun) {
            close(w.watch);
            it = connections.erase(it);
            continue;
        }
        ++it;
        if (w.cut || w.phase == Phase::kAnswering) continue;
        const Clock::duration limit =
            w.phase == Phase::kSending ? Clock::duration(kSendTime) : Clock::duration(kHeaderTime);
        const Clock::duration left = w.since + limit - now;
        if (left <= Clock::duration::zero()) {
            Cut(w);
        } else {
            next = std::min(next, left);
        }
    }
    if (next == Clock::duration::max()) return -1;
    return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(next).count());
}

bool PreviewServer::Impl::Room() {
    std::lock_guard lock(mutex);
    const Clock::time_point now = Clock::now();
    size_t open = 0;
    for (const Watched& w : connections) {
        if (w.Idle(now)) return true;
        if (!w.cut) ++open;
    }
    return open < kMaxOpen;
}

void PreviewServer::Impl::Admit(int fd, const sockaddr_in& address) {
    {
        std::lock_guard lock(mutex);
        const Clock::time_point now = Clock::now();
        const size_t open = std::count_if(connections.begin(), connections.end(),
                                          [](const Watched& w) { return !w.cut; });
        if (open >= kMaxOpen) {
            Watched* oldest = nullptr;
            for (Watched& w : connections) {
                if (w.Idle(now) && (oldest == nullptr || w.since < oldest->since)) oldest = &w;
            }
            if (oldest != nullptr) Cut(*oldest);
        }
        const int watch = fcntl(fd, F_DUPFD_CLOEXEC, 0);
        if (watch < 0) {
            close(fd);
            return;
        }
        Watched& w = connections.emplace_back();
        w.fd = fd;
        w.watch = watch;
        w.added = w.since = now;
    }
    if (MHD_add_connection(daemon, fd, reinterpret_cast<const sockaddr*>(&address),
                           sizeof address) != MHD_YES) {
        // The library has closed fd.
        std::lock_guard lock(mutex);
        connections.remove_if([&](Watched& w) {
            if (w.fd != fd || w.taken) return false;
            close(w.watch);
            return true;
        });
    }
}

void PreviewServer::Impl::SeeLeavers(const std::vector<pollfd>& ready,
                                     const std::vector<std::shared_ptr<std::atomic<bool>>>& gone) {
    // A client that has closed its side wants no answer; nor can it be told
    // from one gone altogether.
    for (size_t i = 0; i < gone.size(); ++i) {
        if ((ready[i + 2].revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0) *gone[i] = true;
    }
}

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
    // Not a thread for each connection: in that mode the library's threads
    // came to wait on one of its own locks after a few thousand connections
    // had come and gone, and closed no socket again.
    s.daemon = MHD_start_daemon(
        MHD_USE_EPOLL_INTERNAL_THREAD | MHD_USE_NO_LISTEN_SOCKET | MHD_ALLOW_SUSPEND_RESUME, 0,
        nullptr, nullptr, &Impl::Answer, &s, MHD_OPTION_THREAD_POOL_SIZE, kLibraryThreads,
        MHD_OPTION_CONNECTION_MEMORY_LIMIT, kConnectionMemory, MHD_OPTION_CONNECTION_LIMIT,
        kLibraryConnections, MHD_OPTION_CONNECTION_TIMEOUT, kIdleSeconds,
        MHD_OPTION_URI_LOG_CALLBACK, &Impl::Begin, &s, MHD_OPTION_NOTIFY_COMPLETED, &Impl::End, &s,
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
    s.stopping = true;
    s.answerers.Finish();
    // The library must have every connection back before it stops.
    const Clock::time_point give_up = Clock::now() + kStopWait;
    while (s.held_aside > 0 && Clock::now() < give_up) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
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
    std::vector<pollfd> ready;
    std::vector<std::shared_ptr<std::atomic<bool>>> gone;
    while (!s.stopping) {
        const int timeout = s.CutLate();
        ready.assign(
            {{s.listener, static_cast<short>(s.Room() ? POLLIN : 0), 0}, {s.wake[0], POLLIN, 0}});
        gone.clear();
        {
            std::lock_guard lock(s.mutex);
            for (const Watched& w : s.connections) {
                if (w.gone == nullptr || *w.gone) continue;
                ready.push_back({w.watch, POLLRDHUP, 0});
                gone.push_back(w.gone);
            }
        }
        if (poll(ready.data(), ready.size(), timeout) < 0) {
            if (errno == EINTR) continue;
            throw Failure("the preview server stopped unexpectedly");
        }
        char drained[64];
        while (read(s.wake[0], drained, sizeof drained) > 0) {
        }
        s.SeeLeavers(ready, gone);
        if ((ready[0].revents & POLLIN) == 0) continue;
        while (s.Room()) {
            sockaddr_in address{};
            socklen_t length = sizeof address;
            const int fd = accept4(s.listener, reinterpret_cast<sockaddr*>(&address), &length,
                                   SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (fd < 0) {
                // Out of descriptors: the late ones are cut meanwhile.
                if (errno == EMFILE || errno == ENFILE) poll(nullptr, 0, 100);
                break;
            }
            // One whose client has left without a word, as after a churn of
            // connections, is closed here: the queue behind it drains at
            // once, before the kernel drops a new client's handshake.
            char first;
            const ssize_t peeked = recv(fd, &first, 1, MSG_PEEK | MSG_DONTWAIT);
            if (peeked == 0 || (peeked < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) {
                close(fd);
                continue;
            }
            s.Admit(fd, address);
        }
    }
}

void PreviewServer::Stop() {
    impl_->Wake();
    // Last: once Run sees it, the server may be destroyed.
    impl_->stopping = true;
}

}  // namespace dravelin::tool
