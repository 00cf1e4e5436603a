#include "tool/Video.h"

#include <cstdio>
#include <vector>

#include "tool/Failure.h"
#include "tool/OutputFile.h"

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

VideoEncoder::VideoEncoder(const std::string& path, int32_t width, int32_t height, double fps)
    : width_(width), height_(height) {
    const Codec* codec = CodecFor(path);
    if (codec == nullptr) {
        throw UsageError("not a video format: " + path);
    }
    keeps_alpha_ = codec->alpha;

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
    ffmpeg_ = std::make_unique<ChildProcess>(args, ChildProcess::Pipe::kStdin);
}

VideoEncoder::~VideoEncoder() = default;

void VideoEncoder::Write(const uint8_t* rgba) { ffmpeg_->Write(rgba, frame_bytes()); }

void VideoEncoder::Close() { ffmpeg_->Finish(); }

}  // namespace dravelin::tool
