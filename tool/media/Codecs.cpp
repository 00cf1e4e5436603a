#include "tool/media/Codecs.h"

#include <algorithm>

#include "tool/base/Failure.h"
#include "tool/base/OutputFile.h"
#include "tool/media/OutputColour.h"

namespace dravelin::tool {

namespace {

// Even sizes for 4:2:0, which cannot code an odd one; VP9 can.
const char* kEvenPad = "pad=ceil(iw/2)*2:ceil(ih/2)*2";

// A stretch's quality: near the copied frames' at the seam, even where it
// is a frame or two long (where a bitrate's rate control has no time to
// settle), and at most a little over their bitrate.
std::vector<std::string> Bitrate(int64_t bits_per_second) {
    const int64_t rate = std::max<int64_t>(bits_per_second, 200000);
    return {"-crf",     "18",
            "-maxrate", std::to_string(rate * 3 / 2),
            "-bufsize", std::to_string(rate * 2)};
}

std::vector<std::string> H264Stretch(const VideoTrack& like, int64_t bits_per_second) {
    std::string profile = "baseline";
    if (like.profile_name == "High") profile = "high";
    if (like.profile_name == "High 10") profile = "high10";
    if (like.profile_name == "Main") profile = "main";
    std::vector<std::string> args = {"-c:v",       "libx264",    "-pix_fmt",
                                     like.pix_fmt, "-profile:v", profile};
    const std::vector<std::string> rate = Bitrate(bits_per_second);
    args.insert(args.end(), rate.begin(), rate.end());
    if (like.level > 0) {
        args.insert(args.end(), {"-level", std::to_string(like.level / 10) + "." +
                                               std::to_string(like.level % 10)});
    }
    // Its own parameter-set ids, so that a decoder that keeps the copied
    // stream's sets does not read the stretch with them; no deeper reorder
    // than the copied stream's (x264's B pyramid holds back two pictures,
    // plain B-frames one).
    // Frame threads under a rate cap let timing steer the rate control, so a
    // stretch would differ from run to run; slices, as many whatever the
    // machine, keep the cores busy and the stretch the same each time.
    std::string params = "sps-id=1:sliced-threads=1:threads=8";
    if (like.reorder == 0) params += ":bframes=0";
    if (like.reorder == 1) params += ":b-pyramid=none";
    args.insert(args.end(), {"-x264-params", params});
    return args;
}

std::string X265Profile(const std::string& pix_fmt) {
    if (pix_fmt == "yuv420p10le") return "main10";
    if (pix_fmt == "yuv422p10le") return "main422-10";
    if (pix_fmt == "yuv444p") return "main444-8";
    if (pix_fmt == "yuv444p10le") return "main444-10";
    return "main";
}

// The stretch must read as one more coded video sequence of the copied
// stream: closed GOPs, so that it needs nothing outside itself; one PPS for
// all of it, since its parameter sets go ahead of its first picture only;
// the copied stream's delimiters and HDR SEI, profile, tier and level.
std::vector<std::string> HevcStretch(const VideoTrack& like, int64_t bits_per_second) {
    std::string params =
        "log-level=error:open-gop=0:opt-qp-pps=0:opt-ref-list-length-pps=0:repeat-headers=0:info=0";
    // The rate cap keeps to its own plan, not to its threads' timing, as x264's
    // slices above: the same stretch every run.
    params += ":lookahead-threads=1:const-vbv=1";
    params += std::string(":aud=") + (like.delimiters ? "1" : "0");
    if (like.level > 0) {
        params += ":level-idc=" + std::to_string(like.level / 30) + "." +
                  std::to_string(like.level % 30 / 3);
    }
    params += std::string(":high-tier=") + (like.tier == 1 ? "1" : "0");
    // No deeper reorder than the copied stream's, as x264's above.
    if (like.reorder == 0) params += ":bframes=0";
    if (like.reorder == 1) params += ":b-pyramid=0";
    if (const std::string hdr = X265Hdr(like.hdr); !hdr.empty()) params += ":" + hdr;
    std::vector<std::string> args = {"-c:v",         "libx265",    "-pix_fmt",
                                     like.pix_fmt,   "-profile:v", X265Profile(like.pix_fmt),
                                     "-x265-params", params};
    const std::vector<std::string> rate = Bitrate(bits_per_second);
    args.insert(args.end(), rate.begin(), rate.end());
    return args;
}

const char* const kProResProfiles[] = {"Proxy", "LT", "Standard", "HQ", "4444", "XQ"};

std::vector<std::string> ProResStretch(const VideoTrack& like, int64_t) {
    int profile = 3;
    for (int k = 0; k < 6; ++k) {
        if (like.profile_name == kProResProfiles[k]) profile = k;
    }
    return {"-c:v", "prores_ks", "-profile:v", std::to_string(profile), "-pix_fmt", like.pix_fmt};
}

}  // namespace

const std::vector<CodecRow>& Codecs() {
    static const std::vector<CodecRow> rows = {
        {VideoCodec::kH264,
         {{Container::kMp4, Container::kMov}, "x264", true, 51, true},
         Container::kMp4,
         {"-c:v", "libx264"},
         kEvenPad,
         "yuv420p",
         "yuv420p10le",
         false,
         nullptr,
         {"-c:a", "aac", "-b:a", "192k"},
         CodedUnits::kAvc,
         {"yuv420p", "yuvj420p", "yuv420p10le"},
         {"Constrained Baseline", "Baseline", "Main", "High", "High 10"},
         false,
         H264Stretch},
        {VideoCodec::kHevc,
         {{Container::kMp4, Container::kMov}, "x265", true, 51, true},
         std::nullopt,
         // Apple's players take HEVC only in hvc1.
         {"-c:v", "libx265", "-tag:v", "hvc1", "-x265-params", "log-level=error"},
         kEvenPad,
         "yuv420p",
         "yuv420p10le",
         false,
         nullptr,
         {"-c:a", "aac", "-b:a", "192k"},
         CodedUnits::kHevc,
         {"yuv420p", "yuvj420p", "yuv420p10le", "yuv422p10le", "yuv444p", "yuv444p10le"},
         {"Main", "Main 10", "Rext"},
         false,
         HevcStretch},
        // Editors take ProRes with PCM sound.
        {VideoCodec::kProRes,
         {{Container::kMov}, "prores_ks", false, 0, false},
         Container::kMov,
         {"-c:v", "prores_ks", "-profile:v", "4444"},
         "",
         "yuva444p10le",
         "yuva444p10le",
         true,
         nullptr,
         {"-c:a", "pcm_s16le"},
         CodedUnits::kIntra,
         {"yuv422p10le", "yuv444p10le", "yuva444p10le"},
         {"Proxy", "LT", "Standard", "HQ", "4444", "XQ"},
         true,
         ProResStretch},
        {VideoCodec::kVp9,
         {{Container::kWebm}, "libvpx-vp9", true, 63, false},
         Container::kWebm,
         {"-c:v", "libvpx-vp9", "-row-mt", "1", "-cpu-used", "4"},
         "",
         "yuva420p",
         "yuv420p10le",
         true,
         "32",
         {"-c:a", "libopus", "-b:a", "128k"},
         CodedUnits::kOpaque,
         {},
         {},
         false,
         nullptr},
        {VideoCodec::kGif,
         {{Container::kGif}, "gif", false, 0, false},
         Container::kGif,
         {"-vf", "split[a][b];[a]palettegen=reserve_transparent=1[p];[b][p]paletteuse", "-loop",
          "0"},
         "",
         nullptr,
         nullptr,
         true,
         nullptr,
         {},
         CodedUnits::kOpaque,
         {},
         {},
         false,
         nullptr},
    };
    return rows;
}

const CodecRow& CodecOf(VideoCodec codec) {
    for (const CodecRow& row : Codecs()) {
        if (row.codec == codec) return row;
    }
    throw Failure(std::string("no row for the codec ") + NameOf(codec));
}

const CodecRow* CodecNamed(const std::string& name) {
    const std::optional<VideoCodec> codec = FindNamed(kVideoCodecs, name);
    return codec ? &CodecOf(*codec) : nullptr;
}

const CodecRow* OutputCodec(const std::string& path, std::optional<VideoCodec> asked,
                            const std::string& first_clip) {
    const std::optional<Container> container = ContainerOf(path);
    auto holds = [&](const CodecRow* row) {
        const std::vector<Container>& in = row->takes.containers;
        return container && std::find(in.begin(), in.end(), *container) != in.end();
    };
    if (asked) {
        const CodecRow* row = &CodecOf(*asked);
        if (!holds(row)) {
            throw Failure(std::string("a ") + ExtensionOf(path) + " output cannot hold " +
                          row->name());
        }
        return row;
    }
    if (const CodecRow* row = CodecNamed(first_clip); row != nullptr && holds(row)) return row;
    for (const CodecRow& row : Codecs()) {
        if (container && row.default_in == container) return &row;
    }
    return nullptr;
}

}  // namespace dravelin::tool
