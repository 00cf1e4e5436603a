#include "tool/base/OutputFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "tool/base/Failure.h"
#include "tool/base/Process.h"
#include "tool/base/Text.h"

namespace dravelin::tool {

namespace fs = std::filesystem;

namespace {

// Temporary files in progress, for the interrupt handler: fixed storage and
// atomic flags, since a signal handler may neither allocate nor lock.
constexpr int kSlots = 64;
constexpr size_t kPathMax = 4096;
// The longest name of one file in a folder, as Linux's file systems hold it.
constexpr size_t kNameMax = 255;
char g_paths[kSlots][kPathMax];
std::atomic<bool> g_used[kSlots];

int Register(const std::string& path) {
    if (path.size() >= kPathMax) return -1;
    for (int i = 0; i < kSlots; ++i) {
        bool expected = false;
        if (g_used[i].compare_exchange_strong(expected, true)) {
            std::memcpy(g_paths[i], path.c_str(), path.size() + 1);
            return i;
        }
    }
    return -1;
}

void Unregister(int slot) {
    if (slot >= 0) g_used[slot] = false;
}

void RemoveAll() {
    // A child still writing could otherwise create a file after it is removed.
    KillChildrenNow();
    for (int i = 0; i < kSlots; ++i) {
        if (g_used[i]) unlink(g_paths[i]);
    }
}

extern "C" void RemoveTemporaries(int sig) {
    // The interrupted code may be about to read errno; a handler leaves it
    // as it found it.
    const int saved_errno = errno;
    RemoveAll();
    signal(sig, SIG_DFL);
    raise(sig);
    errno = saved_errno;
}

// Whether two paths name one file; a path that does not exist yet names
// none, unless both spell the same place.
bool SameFile(const fs::path& a, const fs::path& b) {
    std::error_code ec;
    if (fs::equivalent(a, b, ec)) return true;
    const fs::path ca = fs::weakly_canonical(a, ec);
    if (ec) return false;
    const fs::path cb = fs::weakly_canonical(b, ec);
    return !ec && ca == cb;
}

}  // namespace

void CheckNotAnInput(const std::string& output, const std::vector<std::string>& inputs) {
    for (const std::string& input : inputs) {
        if (SameFile(output, input)) {
            throw UsageError("output " + output + " is the input " + input +
                             "; choose another name");
        }
    }
}

void AbandonJob(const std::string& line) {
    RemoveAll();
    const std::string text = "dravelin: " + ForTerminal(line) + "\n";
    (void)!write(STDERR_FILENO, text.data(), text.size());
    _exit(1);
}

void RemoveTemporariesOnInterrupt() {
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        signal(sig, RemoveTemporaries);
    }
}

std::string ExtensionOf(const std::string& path) {
    std::string ext = fs::path(path).extension().string();
    for (char& c : ext) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return ext;
}

void CheckOutputFolder(const std::string& path) {
    const fs::path parent = fs::path(path).parent_path();
    std::error_code ec;
    if (!parent.empty() && !fs::is_directory(parent, ec)) {
        throw Failure("output folder " + parent.string() + " does not exist");
    }
}

OutputFile::OutputFile(std::string path) : path_(std::move(path)) {
    static std::atomic<unsigned> counter{0};
    const fs::path p(path_);
    if (p.filename().string().size() > kNameMax) {
        throw Failure("cannot write " + path_ + ": its name is longer than " +
                      std::to_string(kNameMax) + " bytes");
    }
    const std::string tail = ".part" + std::to_string(getpid()) + "-" + std::to_string(counter++) +
                             p.extension().string();
    // The temporary name must fit where the final one does: as much of the
    // stem as leaves room, cut where a character starts.
    std::string stem = p.stem().string();
    const size_t room = kNameMax - 1 - std::min(tail.size(), kNameMax - 1);
    if (stem.size() > room) {
        size_t cut = room;
        while (cut > 0 && (static_cast<unsigned char>(stem[cut]) & 0xC0) == 0x80) --cut;
        stem.resize(cut);
    }
    temp_ = (p.parent_path() / ("." + stem + tail)).string();
    slot_ = Register(temp_);
    // Made here, so that a folder that takes no file fails naming the
    // user's file; the writer (ffmpeg, an image codec) then writes over it.
    const int fd = open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        const int error = errno;
        Unregister(slot_);
        throw Failure("cannot write " + path_ + ": " + std::strerror(error));
    }
    close(fd);
}

OutputFile::~OutputFile() {
    if (!committed_) {
        std::remove(temp_.c_str());
    }
    Unregister(slot_);
}

void OutputFile::Commit() {
    if (std::rename(temp_.c_str(), path_.c_str()) != 0) {
        throw Failure("cannot write " + path_ + ": " + std::strerror(errno));
    }
    committed_ = true;
    Unregister(slot_);
    slot_ = -1;
}

}  // namespace dravelin::tool
