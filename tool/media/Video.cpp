#include "tool/media/Video.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "tool/base/Failure.h"
#include "tool/base/OutputFile.h"
#include "tool/media/Codecs.h"
#include "tool/media/GifFrames.h"
#include "tool/media/HdrBoxes.h"

namespace dravelin::tool {

namespace {

// A format's codec: the one asked for, else the container's own; null for a
// path that is not a video.
const CodecRow* EncodingFor(const std::string& path,
                            std::optional<VideoCodec> codec = std::nullopt) {
    if (!ContainerOf(path)) return nullptr;
    return OutputCodec(path, codec, "");
}

// Six significant digits, trailing zeros dropped: 25.0 gives "25" and 30000/1001 gives "29.97". A
// caller that needs the exact ratio fills VideoStream::rate itself.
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

bool StatesColours(const std::string& path, std::optional<VideoCodec> asked) {
    const CodecRow* codec = EncodingFor(path, asked);
    return codec == nullptr || codec->yuv_format != nullptr;
}

int32_t EncodedBits(const std::string& path, int32_t wanted, std::optional<VideoCodec> asked) {
    const CodecRow* codec = EncodingFor(path, asked);
    if (codec == nullptr) return wanted;
    const char* yuv = wanted > 8 ? codec->yuv_format_10 : codec->yuv_format;
    return yuv == nullptr ? 8 : std::min(BitsOf(yuv), 10);
}

bool HoldsSound(const std::string& path) {
    const CodecRow* codec = EncodingFor(path);
    return codec != nullptr && !codec->sound_args.empty();
}

namespace {

// ffmpeg's arguments that turn the RGB frames into the codec's YUV by the
// matrix and range the file states, not by swscale's BT.601 default, and
// state its colours; `own` are the codec's arguments split.
std::vector<std::string> YuvArgs(const CodecRow& codec, const VideoStream& stream,
                                 const VideoArgs& own) {
    const ColourDescription& c = stream.colour.colour;
    const char* yuv = stream.colour.bits > 8 ? codec.yuv_format_10 : codec.yuv_format;
    std::string filters = stream.turn;
    if (!filters.empty() && *codec.filters != '\0') filters += ",";
    filters += codec.filters;
    if (!filters.empty()) filters += ",";
    filters += "scale=out_color_matrix=" + ScaleMatrix(c.matrix) + ":out_range=" + c.range +
               ",format=" + yuv;
    std::vector<std::string> args = {"-vf", filters, "-pix_fmt", yuv};
    const std::vector<std::string> colour = ColourArgs(stream.colour, own.encoder, own.x265_params);
    args.insert(args.end(), colour.begin(), colour.end());
    return args;
}

// The encoder's quality or bitrate, and its preset.
std::vector<std::string> RateArgs(const CodecRow& codec, const EncoderSettings& settings) {
    std::vector<std::string> args;
    if (settings.crf) {
        args.insert(args.end(), {"-crf", std::to_string(*settings.crf)});
    } else if (settings.bitrate) {
        args.insert(args.end(), {"-b:v", std::to_string(*settings.bitrate)});
    } else if (codec.default_crf != nullptr) {
        args.insert(args.end(), {"-crf", codec.default_crf});
    }
    // VP9 takes its CRF as a quality only with no bitrate.
    if (codec.codec == VideoCodec::kVp9 && !settings.bitrate) {
        args.insert(args.end(), {"-b:v", "0"});
    }
    if (settings.preset) args.insert(args.end(), {"-preset", NameOf(kPresets, *settings.preset)});
    return args;
}

}  // namespace

VideoEncoder::VideoEncoder(const std::string& path, int32_t width, int32_t height, double fps,
                           bool clear_pixels, const EncoderSettings& settings)
    : VideoEncoder(path, Plain(width, height, fps, clear_pixels, settings)) {}

VideoEncoder::VideoEncoder(const std::string& path, const VideoStream& stream)
    : path_(path), width_(stream.width), height_(stream.height), pixel_bytes_(stream.deep ? 8 : 4) {
    const CodecRow* codec = EncodingFor(path, stream.codec);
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
    // The format's arguments and then the stretch's own, which override
    // them; the colour's x265 parameters are merged into theirs.
    std::vector<std::string> codec_args = codec->encoder;
    codec_args.insert(codec_args.end(), stream.video_args.begin(), stream.video_args.end());
    const VideoArgs own = SplitVideoArgs(codec_args, "");
    // The index ahead of the frames, for players that stream the file.
    const std::optional<Container> container = ContainerOf(path);
    if (container == Container::kMp4) args.insert(args.end(), {"-movflags", "+faststart"});
    if (codec->yuv_format != nullptr) {
        const std::vector<std::string> yuv = YuvArgs(*codec, stream, own);
        args.insert(args.end(), yuv.begin(), yuv.end());
        if ((container == Container::kMp4 || container == Container::kMov) &&
            !stream.colour.hdr.empty()) {
            hdr_ = stream.colour;
        }
    }
    const std::vector<std::string> rate = RateArgs(*codec, stream.settings);
    args.insert(args.end(), rate.begin(), rate.end());
    // Clear pixels of a GIF must show what lies behind the picture, not the
    // frame before: whole frames, each cleared after it is shown.
    clear_gif_frames_ = stream.clear_pixels && container == Container::kGif;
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

void EncodeSound(const std::string& path, const std::string& like, VideoCodec asked,
                 const std::vector<std::vector<std::string>>& inputs, const std::string& graph) {
    const CodecRow* codec = EncodingFor(like, asked);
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

void EncodeSound(const std::string& path, const std::string& like, VideoCodec asked,
                 const SoundMix& mix) {
    const CodecRow* codec = EncodingFor(like, asked);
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
    // A frame no larger than the pipe, or a pipe size of 0, takes the copying path, after which
    // the caller may reuse the buffer. With a pipe of 1,048,576 bytes, a 1920x1080 frame is lent
    // and a 320x240 one of 307,200 bytes is copied.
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
