// The output's one colour description, the encoder arguments that state it,
// the conversions between signals, and the clips' signals as ffprobe reads
// them; the conversions and the HDR metadata through real ffmpeg runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "tool/base/Process.h"
#include "tool/media/ClipDecoder.h"
#include "tool/media/OutputColour.h"
#include "tool/media/Probe.h"
#include "tool/media/Signal.h"
#include "tool/media/Video.h"
#include "tool/tests/support/ToolRun.h"

namespace dravelin::tool {
namespace {

// The range keeps its default, which ColourArgs states as tv in the untagged case below.
ColourDescription Colour(const char* primaries, const char* transfer, const char* matrix) {
    ColourDescription c;
    c.primaries = primaries;
    c.transfer = transfer;
    c.matrix = matrix;
    return c;
}
// HLG and PQ differ here in the transfer alone, so a conversion between them concerns nothing
// else. The two SDR descriptions differ in all three fields.
const ColourDescription kHlg = Colour("bt2020", "arib-std-b67", "bt2020nc");
const ColourDescription kPq = Colour("bt2020", "smpte2084", "bt2020nc");
const ColourDescription kHd = Colour("bt709", "bt709", "bt709");
const ColourDescription kSd = Colour("smpte170m", "smpte170m", "smpte170m");

// The mastering display of most HDR10 masters: P3 in D65, 1000 cd/m².
HdrMetadata Hdr10() {
    // Green, blue, red and white point, x before y, in steps of 1/50000: red's 34000 is 0.68. Then
    // the highest and lowest luminance in steps of 1/10000 cd/m²: 10000000 is 1000 and 1 is
    // 0.0001. The tests below compare against this one value whichever way the metadata travelled.
    HdrMetadata h;
    h.display = MasteringDisplay{13250, 34500, 7500, 3000, 34000, 16000, 15635, 16450, 10000000, 1};
    h.light = ContentLight{1000, 400};
    return h;
}

// Depth and metadata are set apart from the colours, so a case can pair what seldom goes together,
// such as HLG in 8 bits or PQ metadata on an HLG clip.
ColourSource Clip(const ColourDescription& c, int bits, HdrMetadata hdr = {}) {
    ColourSource s;
    s.colour = c;
    s.signal.bits = bits;
    s.signal.chroma_location = "left";
    s.signal.hdr = hdr;
    return s;
}
// The still flag, not the colour, is what keeps a picture from deciding the output's colours when
// it comes first.
ColourSource Still() {
    ColourSource s;
    s.colour = StillColour();
    s.still = true;
    return s;
}

// The colours are those of the first source that is not a still. The depth is 10 once a video clip
// has 10 bits or the output is HDR, unless eight bits are asked for. The metadata stays where the
// output is PQ, even at 8 bits, and is dropped elsewhere: after a BT.709 clip, a PQ clip still
// raises the depth to 10 but its mastering display goes.
TEST(DecideOutputColour, FollowsTheFirstVideoClipAndKeepsTenBits) {
    const struct {
        const char* name;
        std::vector<ColourSource> sources;
        bool eight_bits;
        ColourDescription colour;
        int bits;
        bool hdr;
    } kCases[] = {
        {"an 8-bit SDR edit stays at 8", {Clip(kHd, 8), Clip(kHd, 8)}, false, kHd, 8, false},
        {"a 10-bit SDR clip anywhere gives 10",
         {Clip(kHd, 8), Clip(kHd, 10)},
         false,
         kHd,
         10,
         false},
        {"a still first: the clip's signal", {Still(), Clip(kHlg, 10)}, false, kHlg, 10, false},
        {"HDR is 10 bits even from 8", {Clip(kHlg, 8)}, false, kHlg, 10, false},
        {"--depth 8", {Clip(kPq, 10, Hdr10())}, true, kPq, 8, true},
        {"PQ keeps its metadata", {Clip(kPq, 10, Hdr10()), Clip(kHd, 8)}, false, kPq, 10, true},
        {"an SDR edit drops a PQ clip's",
         {Clip(kHd, 8), Clip(kPq, 10, Hdr10())},
         false,
         kHd,
         10,
         false},
        {"HLG takes no PQ clip's", {Clip(kHlg, 10, Hdr10())}, false, kHlg, 10, false},
        {"stills alone: BT.709 SDR", {Still()}, false, ColourDescription{}, 8, false},
    };
    for (const auto& c : kCases) {
        const OutputColour out = DecideOutputColour(c.sources, c.eight_bits);
        EXPECT_EQ(out.colour, c.colour) << c.name;
        EXPECT_EQ(out.bits, c.bits) << c.name;
        // Cases without metadata are compared with an empty value, so a mastering display or a
        // light level left behind on its own fails too.
        EXPECT_EQ(out.hdr, c.hdr ? Hdr10() : HdrMetadata{}) << c.name;
    }
}

// Gives the value after the first occurrence of the option. An option that is missing and one that
// ends the list both give an empty string, as would an empty value, so a test that counts
// occurrences has to look at the arguments themselves.
std::string After(const std::vector<std::string>& args, const std::string& option) {
    const auto it = std::find(args.begin(), args.end(), option);
    return it == args.end() || it + 1 == args.end() ? "" : *(it + 1);
}

TEST(ColourArgs, StateTheDescriptionInEachEncodersTerms) {
    OutputColour pq;
    pq.colour = kPq;
    pq.chroma_location = "topleft";
    pq.bits = 10;
    pq.hdr = Hdr10();
    // The third argument is what the encoder's own arguments already had for -x265-params. It has
    // to come back joined by colons with the colour parameters, as the single value expected
    // below.
    const std::vector<std::string> x265 = ColourArgs(pq, "libx265", "sps-id=1");
    EXPECT_EQ(After(x265, "-color_trc"), "smpte2084");
    EXPECT_EQ(After(x265, "-colorspace"), "bt2020nc");
    EXPECT_EQ(After(x265, "-chroma_sample_location"), "topleft");
    // One -x265-params: a second would replace the first.
    EXPECT_EQ(std::count(x265.begin(), x265.end(), "-x265-params"), 1);
    // x265 takes the chroma location as a number, counted from 0 for left, so topleft is 2. The
    // primaries are in the same order and units as in Hdr10.
    EXPECT_EQ(After(x265, "-x265-params"),
              "sps-id=1:chromaloc=2:master-display=G(13250,34500)B(7500,3000)R(34000,16000)"
              "WP(15635,16450)L(10000000,1):max-cll=1000,400:hdr10=1");

    // A default description still gets stated, as BT.709 in tv range. It has no chroma location
    // and no metadata, so there is nothing to put into -x265-params either.
    OutputColour untagged;
    const std::vector<std::string> x264 = ColourArgs(untagged, "libx264");
    EXPECT_EQ(After(x264, "-color_primaries"), "bt709");
    EXPECT_EQ(After(x264, "-color_range"), "tv");
    EXPECT_EQ(After(x264, "-chroma_sample_location"), "");
    EXPECT_EQ(After(x264, "-x265-params"), "");
    EXPECT_EQ(After(ColourArgs(untagged, "libx265"), "-x265-params"), "");

    OutputColour hlg;
    hlg.colour = kHlg;
    // ProRes keeps its colours in the frame headers, which this bitstream filter writes.
    EXPECT_EQ(After(ColourArgs(hlg, "prores_ks"), "-bsf:v"),
              "prores_metadata=color_primaries=bt2020:color_trc=arib-std-b67:colorspace=bt2020nc");
}

TEST(ConversionFilters, OnlyBetweenSignals) {
    const struct {
        ColourDescription from, to;
        bool converts, tone_maps;
    } kCases[] = {
        {kHlg, kHlg, false, false},
        {kSd, kHd, false, false},
        {StillColour(), kSd, false, false},
        {kHd, kHlg, true, false},
        {StillColour(), kPq, true, false},
        {kPq, kHd, true, true},
        {kHlg, kSd, true, true},
        {kHlg, kPq, true, false},
        {kHd, Colour("bt2020", "bt709", "bt2020nc"), true, false},
    };
    // The filter text is searched for the tonemap filter's name rather than compared whole, so
    // other steps may change without touching this test.
    for (const auto& c : kCases) {
        const std::string f = ConversionFilters(c.from, c.to);
        const std::string what = c.from.transfer + " to " + c.to.transfer + " " + c.to.primaries;
        EXPECT_EQ(!f.empty(), c.converts) << what;
        EXPECT_EQ(f.find("tonemap") != std::string::npos, c.tone_maps) << what;
    }
}

TEST(CopiedStreamFilter, MakesAnUntaggedCopyStateTheOutputsColours) {
    test::TempDir dir;
    // Untagged and small, the clip is read as BT.601 unless its copy says
    // otherwise.
    OutputColour out;
    out.colour = kHd;
    out.chroma_location = "left";
    for (const char* codec : {"h264", "hevc"}) {
        const std::string source = dir / (std::string(codec) + ".mp4");
        const std::string copied = dir / (std::string(codec) + "-copied.mp4");
        RunForOutput({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc2=s=64x48:d=0.2",
                      "-c:v", std::string("lib") + (codec == std::string("h264") ? "x264" : "x265"),
                      "-x265-params", "log-level=error", "-pix_fmt", "yuv420p", source});
        // The stream is copied, so the pictures stay as they were coded and the filter changes the
        // description alone. Whatever tags the probe then finds beyond the source's come from the
        // filter.
        RunForOutput({"ffmpeg", "-v", "error", "-i", source, "-c", "copy", "-bsf:v",
                      CopiedStreamFilter(out, codec), copied});
        const ClipInfo info = ProbeClip(copied);
        EXPECT_EQ(info.colour, kHd) << codec;
        EXPECT_EQ(info.signal.chroma_location, "left") << codec;
    }
    // For ProRes the function answers with an empty string, not with a filter that does nothing.
    EXPECT_EQ(CopiedStreamFilter(out, "prores"), "");
}

// One grey of `level` (0..65535 in each channel) through ffmpeg.
uint16_t Converted(uint16_t level, const ColourDescription& from, const ColourDescription& to) {
    constexpr int32_t kSide = 16;
    std::vector<uint8_t> raw(FrameBytes(FrameFormat::kRgba16, kSide, kSide));
    // Each channel, alpha included, gets the level with its low byte first, the order in which the
    // result is put together again below.
    for (size_t i = 0; i < raw.size(); i += 2) {
        raw[i] = static_cast<uint8_t>(level & 0xff);
        raw[i + 1] = static_cast<uint8_t>(level >> 8);
    }
    // The conversion writes over its input, so what is read back afterwards is the converted
    // frame.
    ConvertFrame(raw.data(), FrameFormat::kRgba16, kSide, kSide, ConversionFilters(from, to));
    return static_cast<uint16_t>(raw[2] | (raw[3] << 8));  // green, of the first pixel
}

TEST(ConversionFilters, PlaceSdrWhiteAsBt2408Says) {
    // SDR white at 203 cd/m²: 75 % of HLG, 58 % of PQ; and back.
    EXPECT_NEAR(Converted(65535, kHd, kHlg) / 65535.0, 0.75, 0.01);
    // A still's white has to land at the same level as a video clip's, or pictures and clips in
    // one HLG edit would differ in brightness.
    EXPECT_NEAR(Converted(65535, StillColour(), kHlg) / 65535.0, 0.75, 0.01);
    EXPECT_NEAR(Converted(65535, kHd, kPq) / 65535.0, 0.58, 0.01);
    // 49152 of 65535 is 0.75, the HLG level of SDR white from the checks above, so it must reach
    // the PQ level that SDR white reaches directly.
    EXPECT_NEAR(Converted(49152, kHlg, kPq) / 65535.0, 0.58, 0.01);
    // PQ's reference white comes out near SDR's, its highlights brighter
    // and none beyond white.
    const double white = Converted(38011, kPq, kHd) / 65535.0;
    // 38011 of 65535 is 0.58, PQ's level for SDR white, and 52000 is 0.79, clearly brighter. The
    // margin of 0.05 checked below fails a conversion that clips everything above reference white
    // to one level.
    const double highlight = Converted(52000, kPq, kHd) / 65535.0;
    EXPECT_NEAR(white, 0.84, 0.03);
    EXPECT_GT(highlight, white + 0.05);
    EXPECT_LE(highlight, 1.0);
    // Black is compared exactly, without a tolerance: a tone curve that lifted it even by one step
    // would fail.
    EXPECT_EQ(Converted(0, kPq, kHd), 0);
}

// As ffprobe prints the first video stream of a PQ clip with an empty
// mastering display in its container and the full one in its first frame.
const char* kSignalFlat =
    "frames.frame.0.side_data_list.side_data.0.side_data_type=\"Mastering display metadata\"\n"
    "frames.frame.0.side_data_list.side_data.0.red_x=\"34000/50000\"\n"
    "frames.frame.0.side_data_list.side_data.0.red_y=\"16000/50000\"\n"
    "frames.frame.0.side_data_list.side_data.0.green_x=\"13250/50000\"\n"
    "frames.frame.0.side_data_list.side_data.0.green_y=\"34500/50000\"\n"
    "frames.frame.0.side_data_list.side_data.0.blue_x=\"7500/50000\"\n"
    "frames.frame.0.side_data_list.side_data.0.blue_y=\"3000/50000\"\n"
    "frames.frame.0.side_data_list.side_data.0.white_point_x=\"15635/50000\"\n"
    "frames.frame.0.side_data_list.side_data.0.white_point_y=\"16450/50000\"\n"
    "frames.frame.0.side_data_list.side_data.0.min_luminance=\"1/10000\"\n"
    "frames.frame.0.side_data_list.side_data.0.max_luminance=\"10000000/10000\"\n"
    "frames.frame.0.side_data_list.side_data.1.side_data_type=\"Content light level metadata\"\n"
    "frames.frame.0.side_data_list.side_data.1.max_content=4000\n"
    "frames.frame.0.side_data_list.side_data.1.max_average=4\n"
    "streams.stream.0.pix_fmt=\"p010le\"\n"
    "streams.stream.0.side_data_list.side_data.0.side_data_type=\"Content light level metadata\"\n"
    "streams.stream.0.side_data_list.side_data.0.max_content=1000\n"
    "streams.stream.0.side_data_list.side_data.0.max_average=400\n"
    "streams.stream.0.side_data_list.side_data.1.side_data_type=\"Mastering display metadata\"\n"
    "streams.stream.0.side_data_list.side_data.1.red_x=\"0/1\"\n"
    "streams.stream.0.side_data_list.side_data.2.side_data_type=\"DOVI configuration record\"\n"
    "streams.stream.0.side_data_list.side_data.2.dv_profile=8\n";

// The signal of flat text's stream 0 and its first frame.
ClipSignal SignalOf(const std::string& text) {
    // The frame is handed over as a pointer into this local result, so it is valid just for the
    // length of the call. Text that lists no frames gives a null pointer, and text without a
    // stream 0 makes at() throw.
    const FlatOutput flat = ReadFlat(text);
    return ParseSignal(flat.streams.at(0), flat.frames.empty() ? nullptr : &flat.frames.at(0));
}

TEST(ParseSignal, TakesTheContainersMetadataAndTheFramesWhereThatHasNone) {
    // The choice is made for each kind of metadata on its own. The container's light level of 1000
    // and 400 wins over the frame's 4000 and 4, while its mastering display, which has nothing but
    // a red_x of 0/1, counts as none and the frame's is taken. The pixel format p010le gives the
    // 10 bits, and the text has no chroma location, hence "unspecified".
    const ClipSignal s = SignalOf(kSignalFlat);
    EXPECT_EQ(s.bits, 10);
    EXPECT_EQ(s.chroma_location, "unspecified");
    EXPECT_EQ(s.hdr.light, (ContentLight{1000, 400}));
    EXPECT_EQ(s.hdr.display, Hdr10().display);
    ASSERT_TRUE(s.dolby_vision.has_value());
    EXPECT_EQ(s.dolby_vision->profile, 8);

    const ClipSignal plain = SignalOf(
        "streams.stream.0.pix_fmt=\"yuv420p\"\nstreams.stream.0.chroma_location=\"left\"\n");
    EXPECT_EQ(plain.bits, 8);
    EXPECT_EQ(plain.chroma_location, "left");
    EXPECT_TRUE(plain.hdr.empty());
    EXPECT_FALSE(plain.dolby_vision.has_value());
}

// A Dolby Vision record's base layer as ffprobe prints it: the profiles an
// iPhone, a Blu-ray and a streaming service write, and crafted ones.
TEST(ParseSignal, TellsADolbyVisionBaseLayerThatPlaysAloneFromOneThatDoesNot) {
    // The base layer plays alone with a compatibility id of 1, 2, 4 or 6, and not with 0, 3, a
    // missing id or one that is not a plain number, such as 4x. A bl_present_flag of 0 refuses
    // even id 4, but a missing flag does not, as the row with profile -5 shows. That profile is
    // read as -1 and has no say in whether the layer plays.
    const struct {
        const char* record;
        int32_t profile;
        bool plays;
    } kCases[] = {
        {"dv_profile=8\n@dv_bl_signal_compatibility_id=4\n@bl_present_flag=1\n", 8, true},
        {"dv_profile=8\n@dv_bl_signal_compatibility_id=1\n@bl_present_flag=1\n", 8, true},
        {"dv_profile=8\n@dv_bl_signal_compatibility_id=2\n@bl_present_flag=1\n", 8, true},
        {"dv_profile=7\n@dv_bl_signal_compatibility_id=6\n@bl_present_flag=1\n", 7, true},
        {"dv_profile=5\n@dv_bl_signal_compatibility_id=0\n@bl_present_flag=1\n", 5, false},
        {"dv_profile=8\n@dv_bl_signal_compatibility_id=4\n@bl_present_flag=0\n", 8, false},
        {"dv_profile=8\n@dv_bl_signal_compatibility_id=3\n", 8, false},
        {"dv_profile=8\n@dv_bl_signal_compatibility_id=4x\n", 8, false},
        {"dv_profile=-5\n@dv_bl_signal_compatibility_id=1\n", -1, true},
        {"dv_profile=8\n", 8, false},
    };
    for (const auto& c : kCases) {
        const std::string side = "streams.stream.0.side_data_list.side_data.0.";
        std::string flat = side + "side_data_type=\"DOVI configuration record\"\n@" + c.record;
        // Each @ marks where a key's long prefix belongs, so @dv_profile=8 becomes
        // streams.stream.0.side_data_list.side_data.0.dv_profile=8. The search starts from the
        // front each time and ends because the prefix itself has no @.
        for (size_t at = flat.find('@'); at != std::string::npos; at = flat.find('@')) {
            flat.replace(at, 1, side);
        }
        const ClipSignal s = SignalOf(flat);
        ASSERT_TRUE(s.dolby_vision.has_value()) << c.record;
        EXPECT_EQ(s.dolby_vision->profile, c.profile) << c.record;
        EXPECT_EQ(PlaysWithoutDolbyVision(*s.dolby_vision), c.plays) << c.record;
    }
    // Frames' metadata alone states no base layer; it is taken as playing.
    const ClipSignal frames = SignalOf(
        "streams.stream.0.pix_fmt=\"yuv420p10le\"\n"
        "frames.frame.0.side_data_list.side_data.0.side_data_type=\"Dolby Vision Metadata\"\n");
    ASSERT_TRUE(frames.dolby_vision.has_value());
    EXPECT_TRUE(PlaysWithoutDolbyVision(*frames.dolby_vision));
}

// A PQ stream encoded as a stretch between copied HEVC pieces would be:
// through VideoEncoder with x265 named in its own arguments.
TEST(VideoEncoder, WritesPqMetadataInTheStreamAndTheContainer) {
    test::TempDir dir;
    const std::string path = dir / "pq.mp4";
    VideoStream stream;
    stream.width = 64;
    stream.height = 48;
    stream.rate = "25";
    stream.deep = true;
    stream.colour.colour = kPq;
    stream.colour.chroma_location = "left";
    stream.colour.bits = 10;
    stream.colour.hdr = Hdr10();
    // These arguments already have an -x265-params, so the HDR10 metadata and the log level must
    // end up sharing one option.
    stream.video_args = {"-c:v",      "libx265",      "-preset",
                         "ultrafast", "-x265-params", "log-level=error"};
    VideoEncoder encoder(path, stream);
    // A flat frame will do, since the checks below look at the metadata and not at the picture.
    std::vector<uint8_t> frame(encoder.frame_bytes(), 0x80);
    for (int k = 0; k < 5; ++k) encoder.Write(frame.data());
    // The file has to be closed before it is probed: an MP4 cannot be read until its index has
    // been written, which happens at the end.
    encoder.Close();

    const ClipInfo info = ProbeClip(path);
    EXPECT_EQ(info.colour, kPq);
    EXPECT_EQ(info.signal.bits, 10);
    EXPECT_EQ(info.signal.chroma_location, "left");
    EXPECT_EQ(info.signal.hdr, Hdr10());
    // The container's boxes alone.
    const ClipSignal boxes =
        SignalOf(RunForOutput({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                               "stream=pix_fmt:stream_side_data", "-of", "flat", path}));
    // The command asks for no frame entries, so SignalOf passes no frame and the SEI cannot fill
    // in what the boxes lack.
    EXPECT_EQ(boxes.hdr, Hdr10());
    // The stream's SEI alone, as an elementary stream has no container.
    const std::string hevc = dir / "pq.hevc";
    // Copying into a bare HEVC stream drops the MP4 boxes and keeps the units. The probe of it
    // reads a single packet and still asks for pix_fmt, which puts a stream 0 in the text for
    // SignalOf to find.
    RunForOutput({"ffmpeg", "-v", "error", "-i", path, "-c", "copy", "-f", "hevc", hevc});
    EXPECT_EQ(
        SignalOf(RunForOutput({"ffprobe", "-v", "error", "-read_intervals", "%+#1", "-show_entries",
                               "stream=pix_fmt:frame_side_data", "-of", "flat", hevc}))
            .hdr,
        Hdr10());
}

}  // namespace
}  // namespace dravelin::tool
