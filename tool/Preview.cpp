// dravelin preview: the live page, served until Ctrl-C or SIGTERM.
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "tool/Commands.h"
#include "tool/Failure.h"
#include "tool/PreviewFrames.h"
#include "tool/PreviewServer.h"
#include "tool/Process.h"

extern char** environ;

namespace dravelin::tool {

namespace {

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

}  // namespace

int RunPreview(const Options& options) {
    // One thread takes the stopping signals and stops the server; every other
    // thread, the host's pool and the server's, starts with them blocked.
    sigset_t stops;
    sigemptyset(&stops);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&stops, sig);
    pthread_sigmask(SIG_BLOCK, &stops, nullptr);

    PreviewFrames frames(options);
    PreviewServer server(frames, options.port);
    std::atomic<bool> served{false};
    std::thread stopper([&] {
        int sig = 0;
        sigwait(&stops, &sig);
        // Before Run has begun there is nothing to stop yet: repeat.
        while (!served) {
            server.Stop();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    std::printf("%s\n", server.Url().c_str());
    std::fflush(stdout);
    if (options.open) OpenBrowser(server.Url());
    try {
        server.Run();
    } catch (...) {
        served = true;
        pthread_kill(stopper.native_handle(), SIGTERM);
        stopper.join();
        throw;
    }
    served = true;
    stopper.join();
    return 0;
}

}  // namespace dravelin::tool
