#include "tool/media/Video.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "tool/base/Failure.h"
#include "tool/base/OutputFile.h"
#include "tool/media/GifFrames.h"
#include "tool/media/HdrBoxes.h"

namespace dravelin::tool {

namespace {

struct Encoding {
    const char* extension;
    bool alpha;
    std::vector<std::string> args;        // after the inputs
    const char* encoder;                  // ffmpeg's name; empty for a GIF
    const char* filters;                  // before the conversion to YUV; may be empty
    const char* yuv_format;               // null: the codec takes RGB (a GIF's palette)
    const char* yuv_format_10;            // the same at 10 bits
    std::vector<std::string> sound_args;  // empty: the format holds no sound
    bool takes_preset;                    // x264's --preset
    bool takes_crf;
    const char* default_crf;  // given unless --crf or --bitrate is; may be null
};

// Even sizes for H.264's 4:2:0, which cannot code an odd one; VP9 can.
const char* kEvenPad = "pad=ceil(iw/2)*2:ceil(ih/2)*2";

const std::vector<Encoding>& Encodings() {
    static const std::vector<Encoding> codecs = {
        {".mp4",
         false,
         {"-c:v", "libx264", "-movflags", "+faststart"},
         "libx264",
         kEvenPad,
         "yuv420p",
         "yuv420p10le",
         {"-c:a", "aac", "-b:a", "192k"},
         true,
         true,
         nullptr},
        {".mov",
         true,
         {"-c:v", "prores_ks", "-profile:v", "4444"},
         "prores_ks",
         "",
         "yuva444p10le",
         "yuva444p10le",
         {"-c:a", "pcm_s16le"},
         false,
         false,
         nullptr},
        {".webm",
         true,
         {"-c:v", "libvpx-vp9", "-row-mt", "1", "-cpu-used", "4"},
         "libvpx-vp9",
         "",
         "yuva420p",
         "yuv420p10le",
         {"-c:a", "libopus", "-b:a", "128k"},
         false,
         true,
         "32"},
        {".gif",
         true,
         {"-vf", "split[a][b];[a]palettegen=reserve_transparent=1[p];[b][p]paletteuse", "-loop",
          "0"},
         "",
         "",
         nullptr,
         nullptr,
         {},
         false,
         false,
         nullptr},
    };
    return codecs;
}

const Encoding* EncodingFor(const std::string& path) {
    const std::string ext = ExtensionOf(path);
    for (const Encoding& c : Encodings()) {
        if (ext == c.extension) return &c;
    }
    return nullptr;
}

std::string FormatRate(double fps) {
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", fps);
    return text;
}

VideoStream Plain(int32_t width, int32_t height, double fps, bool clear_pixels,
                  const EncoderSettings& settings) {
    VideoStream stream;
    stream.settings = settings;
    stream.width = width;
    stream.height = height;
    stream.rate = FormatRate(fps);
    stream.clear_pixels = clear_pixels;
    return stream;
}

// A stretch's own arguments: the encoder its -c:v names, its x265
// parameters, which the colour's are merged into, and the rest as given.
struct VideoArgs {
    std::string encoder;
    std::string x265_params;
    std::vector<std::string> rest;
};
VideoArgs SplitVideoArgs(const std::vector<std::string>& args, const std::string& encoder) {
    VideoArgs own{encoder, "", {}};
    for (size_t k = 0; k < args.size(); ++k) {
        if (k + 1 < args.size() && args[k] == "-x265-params") {
            own.x265_params = args[++k];
            continue;
        }
        if (k + 1 < args.size() && args[k] == "-c:v") own.encoder = args[k + 1];
        own.rest.push_back(args[k]);
    }
    return own;
}

}  // namespace

bool IsVideoPath(const std::string& path) { return EncodingFor(path) != nullptr; }

void CheckEncoderSettings(const std::string& path, const EncoderSettings& settings) {
    const Encoding* codec = EncodingFor(path);
    if (codec == nullptr) return;
    const std::string ext = ExtensionOf(path);
    if (settings.crf && !codec->takes_crf) {
        throw UsageError("--crf is for .mp4 and .webm, not " + ext);
    }
    if (!settings.bitrate.empty() && !codec->takes_crf) {
        throw UsageError("--bitrate is for .mp4 and .webm, not " + ext);
    }
    if (settings.crf && ext == ".mp4" && *settings.crf > 51) {
        throw UsageError("--crf " + std::to_string(*settings.crf) + " is above x264's 51");
    }
    if (settings.crf && !settings.bitrate.empty()) {
        throw UsageError("--crf and --bitrate each set the quality; give one");
    }
    if (!settings.preset.empty() && !codec->takes_preset) {
        throw UsageError("--preset is for .mp4 (x264), not " + ext);
    }
}

bool StatesColours(const std::string& path) {
    const Encoding* codec = EncodingFor(path);
    return codec == nullptr || codec->yuv_format != nullptr;
}

int32_t EncodedBits(const std::string& path, int32_t wanted) {
    const Encoding* codec = EncodingFor(path);
    if (codec == nullptr) return wanted;
    const char* yuv = wanted > 8 ? codec->yuv_format_10 : codec->yuv_format;
    return yuv == nullptr ? 8 : std::min(BitsOf(yuv), 10);
}

bool HoldsSound(const std::string& path) {
    const Encoding* codec = EncodingFor(path);
    return codec != nullptr && !codec->sound_args.empty();
}

VideoEncoder::VideoEncoder(const std::string& path, int32_t width, int32_t height, double fps,
                           bool clear_pixels, const EncoderSettings& settings)
    : VideoEncoder(path, Plain(width, height, fps, clear_pixels, settings)) {}

VideoEncoder::VideoEncoder(const std::string& path, const VideoStream& stream)
    : path_(path), width_(stream.width), height_(stream.height), pixel_bytes_(stream.deep ? 8 : 4) {
    const Encoding* codec = EncodingFor(path);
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
                                     stream.deep ? "rgba64le" : "rgba",
                                     "-s",
                                     std::to_string(width_) + "x" + std::to_string(height_),
                                     "-framerate",
                                     stream.rate,
                                     "-i",
                                     "pipe:0"};
    const bool sound = !stream.sound.empty() && !codec->sound_args.empty();
    if (sound) {
        sound_ = std::make_unique<MixFeed>(stream.sound);
        const std::vector<std::string> input = MixInput(stream.sound, 3);
        args.insert(args.end(), input.begin(), input.end());
        args.insert(args.end(), {"-map", "0:v", "-map", "1:a"});
    }
    args.insert(args.end(), codec->args.begin(), codec->args.end());
    const VideoArgs own = SplitVideoArgs(stream.video_args, codec->encoder);
    if (codec->yuv_format != nullptr) {
        // The RGB frames become YUV by the matrix and range the file states,
        // not by swscale's BT.601 default.
        const ColourDescription& c = stream.colour.colour;
        const char* yuv = stream.colour.bits > 8 ? codec->yuv_format_10 : codec->yuv_format;
        std::string filters = codec->filters;
        if (!filters.empty()) filters += ",";
        filters += "scale=out_color_matrix=" + ScaleMatrix(c.matrix) + ":out_range=" + c.range +
                   ",format=" + yuv;
        args.insert(args.end(), {"-vf", filters, "-pix_fmt", yuv});
        const std::vector<std::string> colour =
            ColourArgs(stream.colour, own.encoder, own.x265_params);
        args.insert(args.end(), colour.begin(), colour.end());
        const std::string ext = ExtensionOf(path);
        if ((ext == ".mp4" || ext == ".mov") && !stream.colour.hdr.empty()) {
            hdr_ = stream.colour;
        }
    }
    const EncoderSettings& settings = stream.settings;
    if (settings.crf) {
        args.insert(args.end(), {"-crf", std::to_string(*settings.crf)});
    } else if (!settings.bitrate.empty()) {
        args.insert(args.end(), {"-b:v", settings.bitrate});
    } else if (codec->default_crf != nullptr) {
        args.insert(args.end(), {"-crf", codec->default_crf});
    }
    // VP9 takes its CRF as a quality only with no bitrate.
    if (ExtensionOf(path) == ".webm" && settings.bitrate.empty()) {
        args.insert(args.end(), {"-b:v", "0"});
    }
    if (!settings.preset.empty()) args.insert(args.end(), {"-preset", settings.preset});
    // Clear pixels of a GIF must show what lies behind the picture, not the
    // frame before: whole frames, each cleared after it is shown.
    clear_gif_frames_ = stream.clear_pixels && ExtensionOf(path) == ".gif";
    if (clear_gif_frames_) args.insert(args.end(), {"-gifflags", "-offsetting-transdiff"});
    // A stretch's own settings, after the format's, which they override.
    args.insert(args.end(), own.rest.begin(), own.rest.end());
    if (sound) args.insert(args.end(), codec->sound_args.begin(), codec->sound_args.end());
    if (stream.aspect_num != stream.aspect_den) {
        // ffmpeg takes the shape of the whole picture.
        args.insert(args.end(), {"-aspect", std::to_string(width_ * stream.aspect_num) + ":" +
                                                std::to_string(height_ * stream.aspect_den)});
    }
    args.push_back(path);
    ffmpeg_ = std::make_unique<ChildProcess>(args, ChildProcess::Pipe::kStdin,
                                             sound_ ? sound_->child_end() : -1);
    if (sound_) sound_->Start();
}

void EncodeSound(const std::string& path, const std::string& like,
                 const std::vector<std::vector<std::string>>& inputs, const std::string& graph) {
    const Encoding* codec = EncodingFor(like);
    if (codec == nullptr || codec->sound_args.empty()) {
        throw Failure("no sound to write for " + like);
    }
    std::vector<std::string> args = {"ffmpeg",    "-nostdin", "-hide_banner",
                                     "-loglevel", "error",    "-y"};
    for (const std::vector<std::string>& input : inputs) {
        args.push_back("-vn");
        args.insert(args.end(), input.begin(), input.end());
    }
    args.insert(args.end(), {"-filter_complex", graph, "-map", "[sound]"});
    args.insert(args.end(), codec->sound_args.begin(), codec->sound_args.end());
    args.push_back(path);
    RunForOutput(args);
}

void EncodeSound(const std::string& path, const std::string& like, const SoundMix& mix) {
    const Encoding* codec = EncodingFor(like);
    if (codec == nullptr || codec->sound_args.empty()) {
        throw Failure("no sound to write for " + like);
    }
    MixFeed feed(mix);
    std::vector<std::string> args = {"ffmpeg",    "-nostdin", "-hide_banner",
                                     "-loglevel", "error",    "-y"};
    const std::vector<std::string> input = MixInput(mix, 3);
    args.insert(args.end(), input.begin(), input.end());
    args.insert(args.end(), codec->sound_args.begin(), codec->sound_args.end());
    args.push_back(path);
    ChildProcess ffmpeg(args, ChildProcess::Pipe::kStdin, feed.child_end());
    feed.Start();
    ffmpeg.Finish();
    feed.Finish();
}

VideoEncoder::~VideoEncoder() = default;

void VideoEncoder::Write(const uint8_t* rgba) {
    // Copying frames into the pipe and out of it again made ffmpeg wait on
    // the pipe for a third of its time. The next frame, being larger than
    // the pipe, pushes this one's last pages out before it returns.
    const size_t pipe = ffmpeg_->pipe_bytes();
    if (pipe != 0 && frame_bytes() > pipe) {
        ffmpeg_->Lend(rgba, frame_bytes());
    } else {
        ffmpeg_->Write(rgba, frame_bytes());
    }
}

void VideoEncoder::Close() {
    ffmpeg_->Finish();
    if (sound_) sound_->Finish();
    if (clear_gif_frames_) ClearAfterEveryGifFrame(path_);
    if (hdr_) AddHdrBoxes(path_, *hdr_);
}

}  // namespace dravelin::tool
