#include "tool/base/Process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "tool/base/Failure.h"

extern char** environ;

namespace dravelin::tool {

namespace {

constexpr int kPipeBytes = 1 << 20;

// Children in progress, for the signal handler: fixed storage it may read.
constexpr int kSlots = 16;
std::atomic<pid_t> g_children[kSlots];
std::atomic<uint64_t> g_child_memory{0};

void Register(pid_t pid) {
    for (std::atomic<pid_t>& slot : g_children) {
        pid_t expected = 0;
        // The exchange claims a slot in one step, so two threads cannot take the same one. A child
        // that finds all 16 taken is not listed.
        if (slot.compare_exchange_strong(expected, pid)) return;
    }
}

void Unregister(pid_t pid) {
    for (std::atomic<pid_t>& slot : g_children) {
        pid_t expected = pid;
        if (slot.compare_exchange_strong(expected, 0)) return;
    }
}

}  // namespace

std::string FindProgram(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string dirs = path != nullptr ? path : "";
    size_t start = 0;
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        // An empty PATH entry means the current folder: "/usr/bin:" tries /usr/bin, then ".". An
        // unset or empty PATH tries only ".".
        const std::string dir = end > start ? dirs.substr(start, end - start) : ".";
        const std::string candidate = dir + "/" + name;
        struct stat st {};
        // A folder can pass the X_OK test too, so the regular-file check is needed.
        if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
            access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
        start = end + 1;
    }
    throw Failure(name + " is not installed (not found on PATH); it is needed for video");
}

ChildProcess::ChildProcess(const std::vector<std::string>& args, Pipe pipe, int input)
    : name_(args.at(0)) {
    const std::string program = FindProgram(name_);
    std::vector<std::string> copy = args;
    std::vector<char*> argv;
    for (std::string& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);

    // The child's messages go to an unnamed file in the user's temporary
    // folder (TMPDIR), read back only when it fails.
    std::error_code no_folder;
    const std::filesystem::path folder = std::filesystem::temp_directory_path(no_folder);
    if (no_folder) {
        const char* given = std::getenv("TMPDIR");
        throw Failure("cannot start " + name_ + ": no temporary folder" +
                      (given != nullptr ? std::string(" at ") + given + " (TMPDIR)" : "") + ": " +
                      no_folder.message());
    }
    std::string log_name = (folder / "dravelin-child-XXXXXX").string();
    log_ = mkostemp(log_name.data(), O_CLOEXEC);
    if (log_ < 0) {
        throw Failure("cannot start " + name_ + ": " + std::strerror(errno));
    }
    unlink(log_name.c_str());
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        throw Failure("cannot start " + name_ + ": " + std::strerror(errno));
    }
    // A wider pipe than the 64 KiB default: a video frame then crosses in a
    // few reads instead of a hundred, each of which would wake the other side.
    // Best effort; the system's limit may refuse it.
    fcntl(fds[0], F_SETPIPE_SZ, kPipeBytes);
    const int capacity = fcntl(fds[0], F_GETPIPE_SZ);
    pipe_bytes_ = capacity > 0 ? static_cast<size_t>(capacity) : 0;
    const bool to_child = pipe == Pipe::kStdin;
    const int child_end = to_child ? fds[0] : fds[1];
    pipe_ = to_child ? fds[1] : fds[0];
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, child_end, to_child ? STDIN_FILENO : STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, to_child ? STDOUT_FILENO : STDIN_FILENO, "/dev/null",
                                     to_child ? O_WRONLY : O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, log_, STDERR_FILENO);
    if (input >= 0) posix_spawn_file_actions_adddup2(&actions, input, 3);
    // A process group of its own, so that stopping it stops what it started.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attr, 0);
    const int err = posix_spawn(&pid_, program.c_str(), &actions, &attr, argv.data(), environ);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    close(child_end);
    if (err != 0) {
        pid_ = -1;
        throw Failure("cannot start " + program + ": " + std::strerror(err));
    }
    Register(pid_);
    // Set once it runs: posix_spawn sets no limits of its own. What the child
    // allocates before this is the start of its program, a few megabytes.
    if (const uint64_t bytes = g_child_memory.load(); bytes > 0) {
        const rlimit limit{bytes, bytes};
        prlimit(pid_, RLIMIT_DATA, &limit, nullptr);
    }
}

void LimitChildMemory(uint64_t bytes) { g_child_memory = bytes; }

ChildProcess::~ChildProcess() {
    Stop();
    if (log_ >= 0) close(log_);
}

// After Finish both members are -1 and this does nothing.
void ChildProcess::Stop() {
    if (pipe_ >= 0) {
        close(pipe_);
        pipe_ = -1;
    }
    if (pid_ > 0) {
        // Its output is not wanted: no chance to finish writing a file.
        kill(-pid_, SIGKILL);
        int status = 0;
        while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        Unregister(pid_);
        pid_ = -1;
    }
}

void ChildProcess::Write(const void* data, size_t n) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    size_t off = 0;
    while (off < n) {
        // A write may take only part of the bytes, so the loop goes on from off.
        const ssize_t k = write(pipe_, bytes + off, n - off);
        if (k < 0 && errno == EINTR) continue;
        if (k <= 0) Fail("stopped reading");
        off += static_cast<size_t>(k);
    }
}

void ChildProcess::Lend(const void* data, size_t n) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    size_t off = 0;
    while (off < n) {
        iovec chunk{const_cast<unsigned char*>(bytes + off), n - off};
        // Like write, this may accept fewer bytes than offered; those already accepted are not
        // sent again by the fallback below.
        const ssize_t k = vmsplice(pipe_, &chunk, 1, 0);
        if (k < 0 && errno == EINTR) continue;
        if (k < 0 && (errno == EINVAL || errno == ENOSYS)) {
            // Not a pipe the system splices into: copy the rest.
            Write(bytes + off, n - off);
            return;
        }
        if (k <= 0) Fail("stopped reading");
        off += static_cast<size_t>(k);
    }
}

bool ChildProcess::Read(void* data, size_t n) {
    auto* bytes = static_cast<unsigned char*>(data);
    size_t off = 0;
    while (off < n) {
        // A read returns at most what the pipe holds: a frame of 8294400 bytes through a 1 MiB
        // pipe takes at least eight.
        const ssize_t k = read(pipe_, bytes + off, n - off);
        if (k < 0 && errno == EINTR) continue;
        if (k < 0) Fail("cannot be read from");
        if (k == 0) {
            if (off == 0) return false;
            Fail("ended within a frame");
        }
        off += static_cast<size_t>(k);
    }
    return true;
}

std::string ChildProcess::ReadToEnd() {
    std::string out;
    char buffer[65536];
    for (;;) {
        const ssize_t k = read(pipe_, buffer, sizeof buffer);
        if (k < 0 && errno == EINTR) continue;
        if (k < 0) Fail("cannot be read from");
        if (k == 0) return out;
        out.append(buffer, static_cast<size_t>(k));
    }
}

// Waits for the child so that its own message, when it failed, explains
// the broken pipe better than the pipe does.
void ChildProcess::Fail(const std::string& what) {
    Finish();
    // Reached only when the child exited with 0; otherwise Finish has already thrown with its
    // message.
    throw Failure(name_ + " " + what);
}

std::string ChildProcess::LastLine() const {
    std::string text;
    char buffer[4096];
    lseek(log_, 0, SEEK_SET);
    ssize_t n;
    while ((n = read(log_, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(n));
    // The last line that says something: ffmpeg's log may end in blank lines
    // or in "Last message repeated 15 times".
    size_t end = text.size();
    while (end > 0) {
        const size_t nl = text.find_last_of('\n', end - 1);
        const size_t begin = nl == std::string::npos ? 0 : nl + 1;
        std::string line = text.substr(begin, end - begin);
        end = nl == std::string::npos ? 0 : nl;
        const size_t first = line.find_first_not_of(" \t\r");
        if (first == std::string::npos) continue;
        line.erase(0, first);
        while (line.back() == '\r' || line.back() == ' ') line.pop_back();
        if (line.rfind("Last message repeated ", 0) == 0) continue;
        return line;
    }
    return {};
}

void ChildProcess::Finish() {
    if (pipe_ >= 0) {
        // Closing comes before waiting: a child reading stdin ends only once it sees the end of
        // input, and the wait would otherwise never return. A child still writing to stdout meets
        // a broken pipe, so read its output to the end first.
        close(pipe_);
        pipe_ = -1;
    }
    // A second Finish ends here, as the first cleared pid_.
    if (pid_ <= 0) {
        throw Failure(name_ + " is not running");
    }
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    Unregister(pid_);
    pid_ = -1;
    // Death by a signal counts as failure, even with an empty log.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        const std::string why = LastLine();
        throw Failure(name_ + " failed" + (why.empty() ? std::string() : ": " + why));
    }
}

std::string RunForOutput(const std::vector<std::string>& args) {
    ChildProcess child(args, ChildProcess::Pipe::kStdout);
    std::string out = child.ReadToEnd();
    child.Finish();
    return out;
}

void KillChildrenNow() {
    for (std::atomic<pid_t>& slot : g_children) {
        const pid_t pid = slot.load();
        if (pid <= 0) continue;
        kill(-pid, SIGKILL);
        int status = 0;
        // For a child already reaped, waitpid fails with ECHILD and the loop ends.
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
}

}  // namespace dravelin::tool
