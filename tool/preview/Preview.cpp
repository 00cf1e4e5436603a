// dravelin preview: the live page, served until Ctrl-C or SIGTERM.
#include "tool/preview/Preview.h"

#include <malloc.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>

#include "tool/base/Failure.h"
#include "tool/base/Process.h"
#include "tool/preview/EditRoutes.h"
#include "tool/preview/EditSession.h"
#include "tool/preview/PreviewFrames.h"
#include "tool/preview/PreviewServer.h"

extern char** environ;

namespace dravelin::tool {

namespace {

constexpr int kMmapThreshold = 128 * 1024;
constexpr int32_t kSmallTestcard = 64;
// From the first stopping signal to the exit.
constexpr std::chrono::nanoseconds kStopGrace = std::chrono::milliseconds(500);

// Starts the desktop's browser on url and reaps it in the background; says
// why on stderr when there is no desktop or no xdg-open.
void OpenBrowser(const std::string& url) {
    auto set = [](const char* name) {
        const char* v = std::getenv(name);
        return v != nullptr && *v != '\0';
    };
    if (!set("DISPLAY") && !set("WAYLAND_DISPLAY")) {
        std::fprintf(stderr, "dravelin preview: no desktop to open a browser on\n");
        return;
    }
    std::string program;
    try {
        program = FindProgram("xdg-open");
    } catch (const Failure& f) {
        std::fprintf(stderr, "dravelin preview: %s\n", f.what());
        return;
    }
    std::string arg = url;
    char* argv[] = {program.data(), arg.data(), nullptr};
    // Not with this process's stopping signals blocked: the browser it starts
    // would inherit that.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
    pid_t pid = -1;
    const int failed = posix_spawn(&pid, program.c_str(), nullptr, &attributes, argv, environ);
    posix_spawnattr_destroy(&attributes);
    if (failed != 0) {
        std::fprintf(stderr, "dravelin preview: cannot run %s\n", program.c_str());
        return;
    }
    std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();
}

// The process set for a long-running server of many connections.
void PrepareServerProcess() {
    // Frames are rendered on many threads, each with buffers of megabytes.
    // With glibc's sliding threshold these come from per-thread arenas once
    // the first has been freed, and the arenas keep them: the server grew to
    // several times what it holds. A fixed threshold maps and unmaps them.
    mallopt(M_MMAP_THRESHOLD, kMmapThreshold);
    // Each connection takes two descriptors, and the server's bounds on
    // connections more than a common soft limit of 1,024.
    rlimit files{};
    if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        setrlimit(RLIMIT_NOFILE, &files);
    }
}

// One thread takes the stopping signals and stops the server; every other
// thread, the host's pool and the server's, starts with them blocked.
sigset_t BlockStops() {
    sigset_t stops;
    sigemptyset(&stops);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&stops, sig);
    pthread_sigmask(SIG_BLOCK, &stops, nullptr);
    return stops;
}

}  // namespace

int RunPreview(const Options& options) {
    PrepareServerProcess();
    sigset_t stops = BlockStops();

    // A join's preview reads its clips first: those join refuses stop it
    // with join's line. Its page shows the join; the picture's routes stay,
    // on a small testcard.
    std::unique_ptr<EditSession> session;
    std::unique_ptr<EditRoutes> routes;
    Options picture = options;
    if (!options.clips.empty() || !options.edit.empty()) {
        session = std::make_unique<EditSession>(options);
        routes = std::make_unique<EditRoutes>(*session);
        picture.width = picture.height = kSmallTestcard;
    }
    auto frames = std::make_unique<PreviewFrames>(picture);
    auto server = std::make_unique<PreviewServer>(*frames, options.port, routes.get());
    std::atomic<bool> finished{false};
    std::thread stopper([&] {
        int sig = 0;
        sigwait(&stops, &sig);
        if (finished) return;
        server->Stop();
        // Renders still running, or clients that keep their connections,
        // must not hold the exit off: the preview writes no file, so
        // nothing is left half-done by ending without them. A second
        // signal ends it at once.
        const timespec grace{0, kStopGrace.count()};
        const int again = sigtimedwait(&stops, nullptr, &grace);
        if (finished) return;
        std::fflush(stdout);
        std::_Exit(again > 0 ? 128 + again : 0);
    });
    auto finish = [&] {
        finished = true;
        pthread_kill(stopper.native_handle(), SIGTERM);
        stopper.join();
    };
    std::printf("%s\n", server->Url().c_str());
    std::fflush(stdout);
    if (options.open) OpenBrowser(server->Url());
    try {
        server->Run();
        server.reset();
        frames.reset();
        routes.reset();
        session.reset();
    } catch (...) {
        finish();
        throw;
    }
    finish();
    return 0;
}

}  // namespace dravelin::tool
