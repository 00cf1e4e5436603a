#include "tool/media/Probe.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <numeric>
#include <optional>
#include <vector>

#include "pixel/Limits.h"
#include "tool/base/Failure.h"
#include "tool/base/Process.h"
#include "tool/media/Flat.h"

namespace dravelin::tool {

namespace {

using Fields = FlatFields;

bool ToNumber(const std::string& text, double* v) {
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, *v);
    return !text.empty() && ec == std::errc() && ptr == end && std::isfinite(*v);
}

// *v is left as it was unless the whole text is a number: a text that only
// starts with digits must not pass for one.
bool ToInt(const std::string& text, int64_t* v) {
    const char* end = text.data() + text.size();
    int64_t parsed = 0;
    const auto [ptr, ec] = std::from_chars(text.data(), end, parsed);
    if (text.empty() || ec != std::errc() || ptr != end) return false;
    *v = parsed;
    return true;
}

// "30000/1001" or "4:3" with both parts positive, reduced.
bool ToRatio(const std::string& text, char separator, Ratio* r) {
    const size_t at = text.find(separator);
    if (at == std::string::npos) return false;
    int64_t num = 0, den = 0;
    if (!ToInt(text.substr(0, at), &num) || !ToInt(text.substr(at + 1), &den) || num <= 0 ||
        den <= 0) {
        return false;
    }
    const int64_t g = std::gcd(num, den);
    *r = Ratio{num / g, den / g};
    return true;
}

constexpr double kYear = 365.0 * 24 * 3600;
constexpr int64_t kMaxSampleRate = 768000;
// The host's time line holds a rate's parts in 32 bits.
constexpr int64_t kMaxRatePart = INT32_MAX;

bool SaneRate(const Ratio& r) {
    return r.num <= kMaxRatePart && r.den <= kMaxRatePart && r.num * 1001 >= r.den &&
           r.num <= 1000 * r.den;
}

// ffmpeg's r_frame_rate is the rate the stream's timestamps step at, which is
// what a person calls its frame rate; the average is the fallback, also when
// the first is out of range (a cover picture's 90000 fps).
void RateOf(const Fields& video, const std::string& name, Ratio* rate) {
    std::string seen;
    for (const char* key : {"r_frame_rate", "avg_frame_rate"}) {
        if (!ToRatio(FieldOf(video, key), '/', rate)) continue;
        if (SaneRate(*rate)) return;
        if (seen.empty()) seen = FieldOf(video, key);
    }
    if (seen.empty()) {
        throw Failure(name + ": its video stream has no frame rate");
    }
    throw Failure(name + ": its frame rate " + seen + " is outside 1/1001..1000 fps");
}

// A time in seconds as ffprobe prints it, or nullopt when it gives none.
std::optional<double> TimeOf(const Fields& fields, const std::string& key,
                             const std::string& name) {
    const std::string text = FieldOf(fields, key);
    double v = 0;
    if (text.empty() || text == "N/A") return std::nullopt;
    if (!ToNumber(text, &v) || std::fabs(v) >= kYear) {
        throw Failure(name + ": its " + key + " of " + text + " s is not a time under a year");
    }
    return v;
}

// ffmpeg's name for the layout it gives a count of channels by default.
std::string DefaultLayout(int64_t channels) {
    static const char* const kNames[] = {"mono", "stereo", "2.1", "quad",
                                         "5.0",  "5.1",    "6.1", "7.1"};
    if (channels >= 1 && channels <= 8) return kNames[channels - 1];
    return std::to_string(channels) + "c";
}

// The clockwise turn in degrees, 0 up to 360, that ffmpeg gives the picture
// to show it upright: from the display matrix (whose rotation runs
// counterclockwise), else the old tag, rounded as ffmpeg rounds it.
double TurnOf(const Fields& video) {
    for (const auto& [key, value] : video) {
        double degrees = 0;
        if (key.size() > 9 && key.rfind(".rotation") == key.size() - 9 &&
            ToNumber(value, &degrees)) {
            const double theta = -std::round(degrees);
            return theta - 360 * std::floor(theta / 360 + 0.9 / 360);
        }
    }
    for (const auto& [key, value] : video) {
        double degrees = 0;
        if (key == "tags.rotate" && ToNumber(value, &degrees)) {
            const double theta = std::round(degrees);
            return theta - 360 * std::floor(theta / 360 + 0.9 / 360);
        }
    }
    return 0;
}

// A time base coarser than the frames cannot place them apart: a damaged
// header (an mp4's timescale of 1, or 0 that ffmpeg reads as 1) whose
// decoding makes up frames without end.
void CheckTimeBase(const Fields& video, std::optional<double> seconds, const std::string& name) {
    int64_t frames = 0;
    Ratio base;
    if (!seconds || !(*seconds > 0) || !ToInt(FieldOf(video, "nb_frames"), &frames) || frames < 2 ||
        !ToRatio(FieldOf(video, "time_base"), '/', &base)) {
        return;
    }
    // Two frames to a tick on average: a healthy file's count or length a
    // little off is not taken for damage.
    const double per_second = static_cast<double>(frames) / *seconds;
    if (2 * static_cast<double>(base.den) / static_cast<double>(base.num) < per_second) {
        throw Failure(name + ": its header is damaged: a time base of " + base.Text() +
                      " s cannot tell its " + std::to_string(frames) + " frames in " +
                      FormatSeconds(*seconds) + " s apart");
    }
}

}  // namespace

std::string FormatSeconds(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", seconds);
    return text;
}

std::string Ratio::Text(char separator) const {
    return std::to_string(num) + separator + std::to_string(den);
}

namespace {

// The picture's colours as the file describes them; what it leaves out, as
// players take it.
void ReadColours(const Fields& video, ClipInfo* info_out) {
    ClipInfo& info = *info_out;
    const bool hd = std::min(info.width, info.height) >= 720;
    auto tag = [&](const char* key, const char* sd) {
        const std::string v = FieldOf(video, key);
        if (v.empty() || v == "unknown" || v == "unspecified" || v == "reserved") {
            return std::string(hd ? "bt709" : sd);
        }
        return v;
    };
    info.colour.matrix = tag("color_space", "smpte170m");
    info.colour.primaries = tag("color_primaries", "smpte170m");
    info.colour.transfer = tag("color_transfer", "smpte170m");
    info.colour.range = FieldOf(video, "color_range") == "pc" ? "pc" : "tv";
}

// Where the picture starts and ends on the file's time line.
void ReadLength(const Fields& video, const Fields& format, const std::string& name,
                ClipInfo* info_out) {
    ClipInfo& info = *info_out;
    // ffmpeg puts the file's start at 0, and a picture that starts later
    // after it: the picture's length is counted from there.
    const double file_start = TimeOf(format, "start_time", name).value_or(0);
    const std::optional<double> picture = TimeOf(video, "duration", name);
    const std::optional<double> picture_start = TimeOf(video, "start_time", name);
    CheckTimeBase(video, picture, name);
    info.picture_start = std::max(0.0, picture_start.value_or(file_start) - file_start);
    if (picture) {
        info.seconds = *picture + info.picture_start;
    } else if (const std::optional<double> file = TimeOf(format, "duration", name)) {
        info.seconds = *file;
    } else {
        throw Failure(name + " has no known length");
    }
    if (!(info.seconds > 0) || info.seconds >= kYear) {
        throw Failure(name + ": its length of " + FormatSeconds(info.seconds) +
                      " s is not more than 0 and under a year");
    }
}

// The first audio stream's rate and channels.
void ReadSound(const Fields& audio, const std::string& name, ClipInfo* info_out) {
    ClipInfo& info = *info_out;
    const std::string rate_text = FieldOf(audio, "sample_rate");
    int64_t rate = 0;
    if (ToInt(rate_text, &rate) && rate > kMaxSampleRate) {
        throw Failure(name + ": its sample rate " + rate_text + " Hz is above 768000 Hz");
    }
    info.has_audio = rate > 0;
    info.sample_rate = static_cast<int32_t>(rate);
    int64_t channels = 0;
    if (ToInt(FieldOf(audio, "channels"), &channels) && (channels < 0 || channels > 64)) {
        throw Failure(name + ": its sound's " + std::to_string(channels) +
                      " channels are more than 64");
    }
    info.channels = static_cast<int32_t>(channels);
    info.channel_layout = FieldOf(audio, "channel_layout");
    // PCM in AVI, as older cameras write it, names no layout.
    if (info.channel_layout.empty() || info.channel_layout == "unknown") {
        info.channel_layout = channels > 0 ? DefaultLayout(channels) : "";
    }
    info.has_audio = info.has_audio && !info.channel_layout.empty();
}

// The index of the first video stream that is no cover picture (a video
// stream of one frame), or nullopt.
std::optional<int> PictureStream(const FlatOutput& flat) {
    for (const auto& [index, fields] : flat.streams) {
        if (FieldOf(fields, "codec_type") == "video" &&
            FieldOf(fields, "disposition.attached_pic") != "1") {
            return index;
        }
    }
    return std::nullopt;
}

// The first frame ffprobe read of a stream, or null.
const Fields* FirstFrame(const FlatOutput& flat, int stream) {
    for (const auto& [order, fields] : flat.frames) {
        if (FieldOf(fields, "stream_index") == std::to_string(stream)) return &fields;
    }
    return nullptr;
}

ClipInfo ParseProbe(const FlatOutput& flat, const std::string& name) {
    const std::optional<int> picture = PictureStream(flat);
    if (!picture) {
        throw Failure(name + " has no video stream");
    }
    const Fields* video = &flat.streams.at(*picture);
    const Fields* audio = nullptr;
    for (const auto& [index, fields] : flat.streams) {
        if (FieldOf(fields, "codec_type") == "audio" && audio == nullptr) audio = &fields;
    }
    ClipInfo info;
    int64_t w = 0, h = 0;
    if (!ToInt(FieldOf(*video, "width"), &w) || !ToInt(FieldOf(*video, "height"), &h) || w < 1 ||
        h < 1 || w > pixel::kMaxLayerSide || h > pixel::kMaxLayerSide) {
        throw Failure(name + ": its video stream has no usable frame size");
    }
    info.width = static_cast<int32_t>(w);
    info.height = static_cast<int32_t>(h);
    RateOf(*video, name, &info.rate);
    if (!ToRatio(FieldOf(*video, "sample_aspect_ratio"), ':', &info.pixel_aspect)) {
        info.pixel_aspect = Ratio{1, 1};
    }
    // ffmpeg turns a clip filmed on its side upright as it decodes it.
    info.turn = TurnOf(*video);
    if (std::fabs(std::fmod(info.turn, 180.0) - 90.0) < 1.0) {
        std::swap(info.width, info.height);
        std::swap(info.pixel_aspect.num, info.pixel_aspect.den);
    }
    ReadColours(*video, &info);
    ReadLength(*video, flat.format, name, &info);
    if (audio != nullptr) ReadSound(*audio, name, &info);
    info.signal = ParseSignal(*video, FirstFrame(flat, *picture));
    return info;
}

}  // namespace

ClipInfo ParseProbe(const std::string& flat, const std::string& name) {
    return ParseProbe(ReadFlat(flat), name);
}

bool IsFragmented(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    uint64_t at = 0;
    // A fragmented file's first moof follows its moov, among the first boxes.
    for (int box = 0; box < 16 && in.seekg(static_cast<std::streamoff>(at)); ++box) {
        unsigned char head[16];
        if (!in.read(reinterpret_cast<char*>(head), 8)) return false;
        uint64_t size = 0;
        for (int k = 0; k < 4; ++k) size = size << 8 | head[k];
        if (std::string(reinterpret_cast<char*>(head) + 4, 4) == "moof") return true;
        if (size == 1) {
            if (!in.read(reinterpret_cast<char*>(head) + 8, 8)) return false;
            size = 0;
            for (int k = 8; k < 16; ++k) size = size << 8 | head[k];
        }
        if (size < 8) return false;
        at += size;
    }
    return false;
}

std::string MediaUrl(const std::string& path) { return "file:" + path; }

namespace {

// ffprobe's flat output of path with `args` before it; fails with one line
// naming path.
FlatOutput RunProbe(const std::string& path, std::vector<std::string> args) {
    args.insert(args.begin(), {"ffprobe", "-v", "error"});
    args.insert(args.end(), {"-of", "flat", MediaUrl(path)});
    try {
        return ReadFlat(RunForOutput(args));
    } catch (const Failure& f) {
        // ffprobe's own line starts with the path it was given.
        std::string why = f.what();
        const std::string prefix = "ffprobe failed: " + MediaUrl(path) + ": ";
        if (why.rfind(prefix, 0) == 0) why = why.substr(prefix.size());
        throw Failure("cannot read " + path + ": " + why);
    }
}

// The first frame's side data holds what an elementary stream has no
// container for: HEVC's HDR SEI, Dolby Vision's units.
constexpr const char* kFrameEntries = "frame=stream_index:frame_side_data";

}  // namespace

ClipInfo ProbeClip(const std::string& path) {
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) {
        throw Failure(path + " does not exist");
    }
    if (std::filesystem::is_directory(path, ec)) {
        throw Failure(path + " is a folder, not a video");
    }
    FindProgram("ffprobe");
    // One packet read: the picture's first, where it leads the file.
    FlatOutput flat = RunProbe(
        path, {"-read_intervals", "%+#1", "-show_entries",
               std::string("format=duration,start_time:stream=codec_type,width,height,r_frame_rate,"
                           "avg_frame_rate,time_base,nb_frames,sample_aspect_ratio,duration,"
                           "start_time,sample_rate,channels,pix_fmt,chroma_location,"
                           "color_space,color_primaries,color_transfer,color_range,"
                           "channel_layout:stream_disposition=attached_pic:stream_side_data:"
                           "stream_tags=rotate:") +
                   kFrameEntries});
    // A file whose first packet is of its sound or its cover has the
    // picture's first frame read on its own.
    if (const std::optional<int> picture = PictureStream(flat);
        picture && FirstFrame(flat, *picture) == nullptr) {
        flat.frames = RunProbe(path, {"-select_streams", std::to_string(*picture),
                                      "-read_intervals", "%+#1", "-show_entries", kFrameEntries})
                          .frames;
    }
    return ParseProbe(flat, path);
}

}  // namespace dravelin::tool
