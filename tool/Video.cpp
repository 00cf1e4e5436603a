/*
 * Turns raw RGBA frames into a video file. The path's extension selects one codec row; the
 * constructor builds ffmpeg's argument vector from it and starts the child, Write passes frames
 * through the pipe in display order, and Close waits until ffmpeg has finished the file.
 * IsVideoPath and HoldsSound consult the same rows, so their answers agree with what the encoder
 * accepts. A GIF with clear pixels gets one more pass over the finished file, so its result is
 * complete only once Close has returned.
 */
#include "tool/Video.h"

#include <cstdio>
#include <vector>

#include "tool/Failure.h"
#include "tool/GifFrames.h"
#include "tool/OutputFile.h"

namespace dravelin::tool {

namespace {

struct Codec {
    const char* extension;
    // Copied to keeps_alpha_, from which a caller learns whether transparency survives.
    bool alpha;
    std::vector<std::string> args;        // after the inputs
    std::vector<std::string> sound_args;  // empty: the format holds no sound
};

// Even sizes for the 4:2:0 codecs.
const char* kEvenPad = "pad=ceil(iw/2)*2:ceil(ih/2)*2";

// Only .mp4 and .webm pad, since their chroma is halved both ways: 641x361 becomes 642x362. The
// 4:4:4 .mov and the palette .gif take odd sizes as they are.
const std::vector<Codec>& Codecs() {
    static const std::vector<Codec> codecs = {
        {".mp4",
         false,
         {"-c:v", "libx264", "-pix_fmt", "yuv420p", "-vf", kEvenPad, "-movflags", "+faststart"},
         {"-c:a", "aac", "-b:a", "192k"}},
        {".mov",
         true,
         {"-c:v", "prores_ks", "-profile:v", "4444", "-pix_fmt", "yuva444p10le"},
         {"-c:a", "pcm_s16le"}},
        {".webm",
         true,
         {"-c:v", "libvpx-vp9", "-pix_fmt", "yuva420p", "-vf", kEvenPad, "-b:v", "0", "-crf", "32",
          "-row-mt", "1", "-cpu-used", "4"},
         {"-c:a", "libopus", "-b:a", "128k"}},
        {".gif",
         true,
         {"-vf", "split[a][b];[a]palettegen=reserve_transparent=1[p];[b][p]paletteuse", "-loop",
          "0"},
         {}},
    };
    return codecs;
}

// The match is on the lower-cased extension with its dot, so "A.MP4" finds ".mp4". The pointer
// leads into the static table and stays valid; null means no such format.
const Codec* CodecFor(const std::string& path) {
    const std::string ext = ExtensionOf(path);
    for (const Codec& c : Codecs()) {
        if (ext == c.extension) return &c;
    }
    return nullptr;
}

// Six significant digits: 30000.0 / 1001 becomes "29.97", close to that rate but not equal. A
// caller that needs the exact fraction fills VideoStream::rate itself.
std::string FormatRate(double fps) {
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", fps);
    return text;
}

VideoStream Plain(int32_t width, int32_t height, double fps, bool clear_pixels) {
    VideoStream stream;
    stream.width = width;
    stream.height = height;
    stream.rate = FormatRate(fps);
    stream.clear_pixels = clear_pixels;
    return stream;
}

}  // namespace

bool IsVideoPath(const std::string& path) { return CodecFor(path) != nullptr; }

bool HoldsSound(const std::string& path) {
    const Codec* codec = CodecFor(path);
    return codec != nullptr && !codec->sound_args.empty();
}

VideoEncoder::VideoEncoder(const std::string& path, int32_t width, int32_t height, double fps,
                           bool clear_pixels)
    : VideoEncoder(path, Plain(width, height, fps, clear_pixels)) {}

VideoEncoder::VideoEncoder(const std::string& path, const VideoStream& stream)
    : path_(path), width_(stream.width), height_(stream.height), pixel_bytes_(stream.deep ? 8 : 4) {
    const Codec* codec = CodecFor(path);
    if (codec == nullptr) {
        throw UsageError("not a video format: " + path);
    }
    // Set before ffmpeg starts and fixed from then on.
    keeps_alpha_ = codec->alpha;

    // ffmpeg applies options to the next file named, so the raw layout, size and rate must precede
    // "pipe:0". Raw video has no header; a wrong size here would shift every frame.
    std::vector<std::string> args = {"ffmpeg",
                                     "-hide_banner",
                                     "-loglevel",
                                     "error",
                                     "-y",
                                     "-f",
                                     "rawvideo",
                                     "-pix_fmt",
                                     stream.deep ? "rgba64le" : "rgba",
                                     "-s",
                                     std::to_string(width_) + "x" + std::to_string(height_),
                                     "-framerate",
                                     stream.rate,
                                     "-i",
                                     "pipe:0"};
    // Sound for a format without any is dropped silently; HoldsSound tells a caller beforehand.
    const bool sound = !stream.sound_graph.empty() && !codec->sound_args.empty();
    if (sound) {
        for (const std::string& input : stream.sound_inputs) {
            // The pipe is input 0, so these files become 1, 2 and so on, the numbers the graph
            // refers to. "-vn" leaves out their pictures.
            args.insert(args.end(), {"-vn", "-i", input});
        }
        args.insert(args.end(),
                    {"-filter_complex", stream.sound_graph, "-map", "0:v", "-map", "[sound]"});
    }
    args.insert(args.end(), codec->args.begin(), codec->args.end());
    // Clear pixels of a GIF must show what lies behind the picture, not the
    // frame before: whole frames, each cleared after it is shown.
    clear_gif_frames_ = stream.clear_pixels && ExtensionOf(path) == ".gif";
    // The flags turn off cropping to the changed area and marking unchanged pixels transparent;
    // both rely on the previous frame staying visible.
    if (clear_gif_frames_) args.insert(args.end(), {"-gifflags", "-offsetting-transdiff"});
    if (sound) args.insert(args.end(), codec->sound_args.begin(), codec->sound_args.end());
    // Square pixels need no option. For 720x576 at 16:15 the result is 11520:8640, which is 4:3.
    if (stream.aspect_num != stream.aspect_den) {
        // ffmpeg takes the shape of the whole picture.
        args.insert(args.end(), {"-aspect", std::to_string(width_ * stream.aspect_num) + ":" +
                                                std::to_string(height_ * stream.aspect_den)});
    }
    // Last, because the output options gathered above apply to the file that follows them.
    args.push_back(path);
    ffmpeg_ = std::make_unique<ChildProcess>(args, ChildProcess::Pipe::kStdin);
}

VideoEncoder::~VideoEncoder() = default;

void VideoEncoder::Write(const uint8_t* rgba) {
    // Copying frames into the pipe and out of it again made ffmpeg wait on
    // the pipe for a third of its time. The next frame, being larger than
    // the pipe, pushes this one's last pages out before it returns.
    const size_t pipe = ffmpeg_->pipe_bytes();
    // With a 1 MiB pipe, a 1920x1080 8-bit frame of 8294400 bytes is lent, while a 640x360 one of
    // 921600 is copied: the next frame might not push it out. An unknown pipe size, 0, also means
    // copying.
    if (pipe != 0 && frame_bytes() > pipe) {
        ffmpeg_->Lend(rgba, frame_bytes());
    } else {
        ffmpeg_->Write(rgba, frame_bytes());
    }
}

void VideoEncoder::Close() {
    // Finish comes first, since the GIF pass needs the file ffmpeg has completed; if Finish
    // throws, the pass is skipped.
    ffmpeg_->Finish();
    if (clear_gif_frames_) ClearAfterEveryGifFrame(path_);
}

}  // namespace dravelin::tool
