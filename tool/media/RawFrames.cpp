#include "tool/media/RawFrames.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "tool/base/Failure.h"
#include "tool/media/Video.h"

namespace dravelin::tool {

namespace {

// Counts beyond this are refused as too long anyway; sums of a few of them
// stay far inside 64 bits.
constexpr int64_t kMaxFrames = int64_t{1} << 48;

}  // namespace

void CheckFfmpegFrame(const std::string& what, int32_t width, int32_t height) {
    const int64_t padded = (int64_t{width} + 128) * (int64_t{height} + 128);
    if (padded >= (int64_t{1} << 31) / 8) {
        throw Failure(what + ": ffmpeg takes no frame as large as " + std::to_string(width) + "x" +
                      std::to_string(height) + " (at most 16255x16255, or as many pixels)");
    }
}

int64_t FramesIn(double seconds, const Ratio& rate) {
    const double frames = std::round(seconds * rate.value());
    if (!(frames < static_cast<double>(kMaxFrames))) return kMaxFrames;
    return static_cast<int64_t>(std::max(frames, -static_cast<double>(kMaxFrames)));
}

Placement FitInside(const ClipInfo& frame, const ClipInfo& clip) {
    // Sizes on screen: pixels times their aspect.
    const double frame_w = frame.width * frame.pixel_aspect.value();
    const double clip_w = clip.width * clip.pixel_aspect.value();
    const double scale =
        std::min(frame_w / clip_w, static_cast<double>(frame.height) / clip.height);
    Placement p;
    p.width = std::clamp<int32_t>(
        static_cast<int32_t>(std::lround(clip_w * scale / frame.pixel_aspect.value())), 1,
        frame.width);
    p.height = std::clamp<int32_t>(static_cast<int32_t>(std::lround(clip.height * scale)), 1,
                                   frame.height);
    p.x = (frame.width - p.width) / 2;
    p.y = (frame.height - p.height) / 2;
    return p;
}

int64_t HeldFrames(const Ratio& rate) { return std::max<int64_t>(2, FramesIn(0.5, rate)); }

size_t FrameBytes(FrameFormat format, int32_t width, int32_t height) {
    const size_t pixel = format == FrameFormat::kRgba8 ? 4 : 8;
    return pixel * static_cast<size_t>(width) * static_cast<size_t>(height);
}

namespace {

// The filters that turn a picture upright, as ffmpeg's command line inserts
// them for a display matrix.
std::string TurnFilters(double turn) {
    if (std::fabs(turn - 90) < 1.0) return "transpose=clock,";
    if (std::fabs(turn - 180) < 1.0) return "hflip,vflip,";
    if (std::fabs(turn - 270) < 1.0) return "transpose=cclock,";
    if (std::fabs(turn) > 1.0) {
        char rotate[64];
        std::snprintf(rotate, sizeof rotate, "rotate=%f*PI/180,", turn);
        return rotate;
    }
    return "";
}

}  // namespace

std::string FitFilters(const ClipInfo& clip, const ClipInfo& frame, FrameFormat format) {
    const char* pix_fmt = format == FrameFormat::kRgba8 ? "rgba" : "rgba64le";
    const Placement p = FitInside(frame, clip);
    const bool fills = p.width == clip.width && p.height == clip.height && p.width == frame.width &&
                       p.height == frame.height;
    // YUV to RGB by the clip's own description, also where it names none
    // and HD is taken as BT.709; then into the output's signal where that
    // is another.
    const std::string colour =
        "in_color_matrix=" + ScaleMatrix(clip.colour.matrix) + ":in_range=" + clip.colour.range;
    const std::string convert = ConversionFilters(clip.colour, frame.colour);
    const std::string to_rgb =
        (convert.empty() ? "" : convert + ",") + "format=" + std::string(pix_fmt);
    const std::string turn = TurnFilters(clip.turn);
    if (fills) return turn + "scale=" + colour + "," + to_rgb;
    return turn + "scale=" + std::to_string(p.width) + ":" + std::to_string(p.height) +
           ":flags=bicubic:" + colour + "," + to_rgb + ",pad=" + std::to_string(frame.width) +
           ":" + std::to_string(frame.height) + ":" + std::to_string(p.x) + ":" +
           std::to_string(p.y) + ":black";
}

std::vector<std::string> DecoderArgs(const std::string& path, const ClipInfo& clip,
                                     const ClipInfo& frame, FrameFormat format, int64_t frames,
                                     double in) {
    const char* pix_fmt = format == FrameFormat::kRgba8 ? "rgba" : "rgba64le";
    // From the file's start: a picture that starts late holds its first frame.
    std::string filters =
        "fps=" + frame.rate.Text() + ":start_time=0," + FitFilters(clip, frame, format);
    // A clip whose last frame ends a little before its stated length gets it
    // held; one that ends far before is cut short (ClipDecoder says so).
    filters += ",tpad=stop=" + std::to_string(HeldFrames(frame.rate)) + ":stop_mode=clone";
    std::vector<std::string> args = {"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error"};
    if (in > 0) {
        // Seeking on the input decodes from the frame at `in` on, which it
        // makes time 0.
        char seek[32];
        std::snprintf(seek, sizeof seek, "%.6f", in);
        args.insert(args.end(), {"-ss", seek});
    }
    // The turn upright is FitFilters', not the command line's own.
    args.insert(args.end(), {"-noautorotate", "-i", MediaUrl(path), "-map", "0:v:0", "-vf", filters,
                             "-frames:v", std::to_string(frames), "-pix_fmt", pix_fmt, "-f",
                             "rawvideo", "pipe:1"});
    return args;
}

std::vector<std::string> ConverterArgs(FrameFormat format, int32_t width, int32_t height,
                                       const std::string& filters) {
    const char* pix_fmt = format == FrameFormat::kRgba8 ? "rgba" : "rgba64le";
    return {"ffmpeg",
            "-nostdin",
            "-hide_banner",
            "-loglevel",
            "error",
            "-f",
            "rawvideo",
            "-pix_fmt",
            pix_fmt,
            "-s",
            std::to_string(width) + "x" + std::to_string(height),
            "-i",
            "pipe:3",
            "-vf",
            filters + ",format=" + pix_fmt,
            "-frames:v",
            "1",
            "-f",
            "rawvideo",
            "-pix_fmt",
            pix_fmt,
            "pipe:1"};
}

}  // namespace dravelin::tool
