#include "tool/Video.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "tool/Failure.h"
#include "tool/OutputFile.h"

extern char** environ;

namespace dravelin::tool {

namespace {

struct Codec {
    const char* extension;
    bool alpha;
    std::vector<std::string> args;  // after the input
};

// Even sizes for the 4:2:0 codecs.
const char* kEvenPad = "pad=ceil(iw/2)*2:ceil(ih/2)*2";

const std::vector<Codec>& Codecs() {
    static const std::vector<Codec> codecs = {
        {".mp4",
         false,
         {"-c:v", "libx264", "-pix_fmt", "yuv420p", "-vf", kEvenPad, "-movflags", "+faststart"}},
        {".mov", true, {"-c:v", "prores_ks", "-profile:v", "4444", "-pix_fmt", "yuva444p10le"}},
        {".webm",
         true,
         {"-c:v", "libvpx-vp9", "-pix_fmt", "yuva420p", "-vf", kEvenPad, "-b:v", "0", "-crf", "32",
          "-row-mt", "1", "-cpu-used", "4"}},
        {".gif",
         true,
         {"-vf", "split[a][b];[a]palettegen=reserve_transparent=1[p];[b][p]paletteuse", "-loop",
          "0"}},
    };
    return codecs;
}

const Codec* CodecFor(const std::string& path) {
    const std::string ext = ExtensionOf(path);
    for (const Codec& c : Codecs()) {
        if (ext == c.extension) return &c;
    }
    return nullptr;
}

std::string FormatRate(double fps) {
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", fps);
    return text;
}

}  // namespace

bool IsVideoPath(const std::string& path) { return CodecFor(path) != nullptr; }

std::string FindProgram(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string dirs = path != nullptr ? path : "";
    size_t start = 0;
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        const std::string dir = end > start ? dirs.substr(start, end - start) : ".";
        const std::string candidate = dir + "/" + name;
        struct stat st {};
        if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
            access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
        start = end + 1;
    }
    throw Failure(name + " is not installed (not found on PATH); it is needed for video output");
}

VideoEncoder::VideoEncoder(const std::string& path, int32_t width, int32_t height, double fps)
    : width_(width), height_(height) {
    const Codec* codec = CodecFor(path);
    if (codec == nullptr) {
        throw UsageError("not a video format: " + path);
    }
    keeps_alpha_ = codec->alpha;
    const std::string ffmpeg = FindProgram("ffmpeg");

    std::vector<std::string> args = {"ffmpeg",
                                     "-hide_banner",
                                     "-loglevel",
                                     "error",
                                     "-y",
                                     "-f",
                                     "rawvideo",
                                     "-pix_fmt",
                                     "rgba",
                                     "-s",
                                     std::to_string(width) + "x" + std::to_string(height),
                                     "-framerate",
                                     FormatRate(fps),
                                     "-i",
                                     "pipe:0"};
    args.insert(args.end(), codec->args.begin(), codec->args.end());
    args.push_back(path);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    char log_name[] = "/tmp/dravelin-ffmpeg-XXXXXX";
    log_ = mkostemp(log_name, O_CLOEXEC);
    if (log_ < 0) {
        throw Failure(std::string("cannot start ffmpeg: ") + std::strerror(errno));
    }
    unlink(log_name);
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        throw Failure(std::string("cannot start ffmpeg: ") + std::strerror(errno));
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[0], STDIN_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, log_, STDERR_FILENO);
    const int err = posix_spawn(&pid_, ffmpeg.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[0]);
    if (err != 0) {
        close(fds[1]);
        pid_ = -1;
        throw Failure("cannot start " + ffmpeg + ": " + std::strerror(err));
    }
    pipe_ = fds[1];
}

VideoEncoder::~VideoEncoder() {
    if (pipe_ >= 0) close(pipe_);
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
    }
    if (log_ >= 0) close(log_);
}

void VideoEncoder::Write(const Picture& source) {
    if (source.width != width_ || source.height != height_) {
        throw Failure("a frame's size differs from the video's");
    }
    const Picture p = Convert(source, Samples::k8);
    std::vector<unsigned char> bytes(p.rgba.size());
    for (size_t i = 0; i < p.rgba.size(); i += 4) {
        const float a = p.rgba[i + 3];
        for (size_t c = 0; c < 3; ++c) {
            const float v =
                keeps_alpha_ ? p.rgba[i + c] : std::nearbyint(p.rgba[i + c] * a / 255.0f);
            bytes[i + c] = static_cast<unsigned char>(v);
        }
        bytes[i + 3] = static_cast<unsigned char>(keeps_alpha_ ? a : 255.0f);
    }
    size_t off = 0;
    while (off < bytes.size()) {
        const ssize_t n = write(pipe_, bytes.data() + off, bytes.size() - off);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            Close();
            throw Failure("ffmpeg stopped reading frames");
        }
        off += static_cast<size_t>(n);
    }
}

std::string VideoEncoder::FailureText() const {
    std::string text;
    char buffer[4096];
    lseek(log_, 0, SEEK_SET);
    ssize_t n;
    while ((n = read(log_, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(n));
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    const size_t nl = text.find_last_of('\n');
    return nl == std::string::npos ? text : text.substr(nl + 1);
}

void VideoEncoder::Close() {
    if (pipe_ >= 0) {
        close(pipe_);
        pipe_ = -1;
    }
    if (pid_ <= 0) {
        throw Failure("ffmpeg is not running");
    }
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        const std::string why = FailureText();
        throw Failure("ffmpeg failed" + (why.empty() ? std::string() : ": " + why));
    }
}

}  // namespace dravelin::tool
