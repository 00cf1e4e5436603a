#include "tool/JoinPlan.h"

#include <algorithm>
#include <cmath>

#include "tool/Failure.h"
#include "tool/Options.h"

namespace dravelin::tool {

namespace {

// Counts beyond this are refused as too long anyway; sums of a few of them
// stay far inside 64 bits.
constexpr int64_t kMaxFrames = int64_t{1} << 48;

int64_t FramesIn(double seconds, const Ratio& rate) {
    const double frames = std::round(seconds * rate.value());
    if (!(frames < static_cast<double>(kMaxFrames))) return kMaxFrames;
    return static_cast<int64_t>(std::max(frames, -static_cast<double>(kMaxFrames)));
}

// Samples at sample_rate in `frames` frames at rate, rounded to nearest.
int64_t SamplesIn(int64_t frames, const Ratio& rate, int32_t sample_rate) {
    using I128 = __int128;
    const I128 scaled = static_cast<I128>(frames) * rate.den * sample_rate;
    return static_cast<int64_t>((2 * scaled + rate.num) / (2 * static_cast<I128>(rate.num)));
}

// One clip's sound for its part of the join, `samples` long, as [label].
std::string SoundPart(const ClipInfo& clip, int input, int32_t sample_rate,
                      const std::string& layout, int64_t samples, const std::string& label) {
    const std::string rate = std::to_string(sample_rate);
    const std::string length = std::to_string(samples);
    std::string part;
    if (clip.has_audio) {
        part += '[';
        part += std::to_string(input);
        // On the file's time line, as the picture is: sound that starts
        // late starts with silence.
        part += ":a:0]aresample=first_pts=0,";
    } else {
        part += "anullsrc=r=" + rate + ":cl=" + layout + ",";
    }
    part += "aformat=sample_fmts=fltp:sample_rates=" + rate + ":channel_layouts=" + layout;
    part += ",apad=whole_len=" + length + ",atrim=end_sample=" + length;
    part += "[" + label + "]";
    return part;
}

}  // namespace

JoinTiming PlanTiming(const ClipInfo& a, const ClipInfo& b, std::optional<double> offset,
                      double duration) {
    JoinTiming t;
    t.rate = a.rate;
    t.a_frames = std::max<int64_t>(1, FramesIn(a.seconds, a.rate));
    t.b_frames = std::max<int64_t>(1, FramesIn(b.seconds, a.rate));
    t.duration = FramesIn(duration, a.rate);
    const std::string d = "--duration " + FormatNumber(duration);
    if (t.duration < 1) {
        throw UsageError(d + " is shorter than one frame at " + FormatNumber(a.rate.value()) +
                         " fps");
    }
    if (t.duration > t.a_frames) {
        throw UsageError(d + " is longer than A (" + FormatNumber(a.seconds) + " s)");
    }
    if (t.duration > t.b_frames) {
        throw UsageError(d + " is longer than B (" + FormatNumber(b.seconds) + " s)");
    }
    t.offset = offset ? FramesIn(*offset, a.rate) : t.a_frames - t.duration;
    if (t.offset < 0 || t.offset + t.duration > t.a_frames) {
        throw UsageError("--offset " + FormatNumber(offset.value_or(0)) + " plus " + d +
                         " ends after A (" + FormatNumber(a.seconds) + " s)");
    }
    return t;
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

std::vector<std::string> DecoderArgs(const std::string& path, const ClipInfo& clip,
                                     const ClipInfo& frame, FrameFormat format, int64_t frames) {
    const char* pix_fmt = format == FrameFormat::kRgba8 ? "rgba" : "rgba64le";
    // From the file's start: a picture that starts late holds its first frame.
    std::string filters = "fps=" + frame.rate.Text() + ":start_time=0";
    const Placement p = FitInside(frame, clip);
    const bool fills = p.width == clip.width && p.height == clip.height && p.width == frame.width &&
                       p.height == frame.height;
    if (!fills) {
        filters += ",scale=" + std::to_string(p.width) + ":" + std::to_string(p.height) +
                   ":flags=bicubic,format=" + pix_fmt + ",pad=" + std::to_string(frame.width) +
                   ":" + std::to_string(frame.height) + ":" + std::to_string(p.x) + ":" +
                   std::to_string(p.y) + ":black";
    }
    // A clip whose last frame ends a little before its stated length gets it
    // held; one that ends far before is cut short (ClipDecoder says so).
    filters += ",tpad=stop=" + std::to_string(HeldFrames(frame.rate)) + ":stop_mode=clone";
    return {"ffmpeg",
            "-nostdin",
            "-hide_banner",
            "-loglevel",
            "error",
            "-i",
            MediaUrl(path),
            "-map",
            "0:v:0",
            "-vf",
            filters,
            "-frames:v",
            std::to_string(frames),
            "-pix_fmt",
            pix_fmt,
            "-f",
            "rawvideo",
            "pipe:1"};
}

std::string SoundGraph(const JoinTiming& timing, const ClipInfo& a, const ClipInfo& b, int a_input,
                       int b_input) {
    if (!a.has_audio && !b.has_audio) return "";
    const ClipInfo& lead = a.has_audio ? a : b;
    const int32_t rate = lead.sample_rate;
    const std::string layout = lead.channel_layout.empty() ? "stereo" : lead.channel_layout;
    const int64_t a_samples = SamplesIn(timing.offset + timing.duration, timing.rate, rate);
    const int64_t b_samples = SamplesIn(timing.b_frames, timing.rate, rate);
    const int64_t fade = SamplesIn(timing.duration, timing.rate, rate);
    return SoundPart(a, a_input, rate, layout, a_samples, "a") + ";" +
           SoundPart(b, b_input, rate, layout, b_samples, "b") +
           ";[a][b]acrossfade=ns=" + std::to_string(fade) + ":c1=tri:c2=tri[sound]";
}

}  // namespace dravelin::tool
