// What join decides of its colours for the whole edit and says of them,
// and an iPhone-like clip with Dolby Vision metadata joined.
#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dovi_meta.h>
}

#include <filesystem>
#include <string>
#include <vector>

#include "tool/base/Process.h"
#include "tool/commands/JoinColour.h"
#include "tool/media/Probe.h"
#include "tool/tests/support/ToolRun.h"

namespace dravelin::tool {
namespace {

// Builds an item by hand, with no media file to probe. Primaries and matrix follow from the
// transfer: "bt709" gets bt709 for both, and anything else gets bt2020 and bt2020nc, which suits
// the HLG and PQ cases. The 8 and 4 of the Dolby Vision value match the defaults of
// MakeDolbyVisionClip.
EditItem Item(const char* name, const char* transfer, int bits, bool dolby_vision = false) {
    EditItem item;
    item.name = name;
    item.info.colour.transfer = transfer;
    // The conversion to std::string matters: comparing two const char pointers with == would
    // compare addresses and not text.
    item.info.colour.primaries = std::string(transfer) == "bt709" ? "bt709" : "bt2020";
    item.info.colour.matrix = std::string(transfer) == "bt709" ? "bt709" : "bt2020nc";
    item.info.signal.bits = bits;
    if (dolby_vision) item.info.signal.dolby_vision = DolbyVision{true, 8, 4, true};
    return item;
}
// Leaves the colour fields at their defaults; the first case below expects such a still to be
// reported as bt709 SDR.
EditItem Still(const char* name) {
    EditItem item;
    item.name = name;
    item.still = true;
    return item;
}

// EditColour settles the output's colours and the render depth from the items, the requested depth
// and the output's name, and ColourReport puts the result into words. The cases keep two depths
// apart: the one frames are rendered at, and the one the file holds. 8-bit SDR into .mov renders
// at 8 bits but reports 10, and --depth 16 into .webm renders at 16 but reports 8.
TEST(JoinColour, DepthAndReportFollowTheEdit) {
    const struct {
        const char* name;
        std::vector<EditItem> items;
        // Empty when no --depth was given, which leaves the choice to EditColour.
        std::optional<minihost::Depth> depth;
        const char* output;
        minihost::Depth render;
        std::vector<std::string> lines;  // each in the report
        std::vector<std::string> absent;
    } kCases[] = {
        {"an iPhone's HLG with a still",
         {Item("A", "arib-std-b67", 10, true), Still("B")},
         std::nullopt,
         "out.mov",
         minihost::Depth::k16,
         {"colour: HLG; primaries bt2020, transfer arib-std-b67, matrix bt2020nc, limited "
          "range; 10 bits\n",
          "  A: its Dolby Vision metadata is left out; the output is plain bt2020 HLG\n",
          "  B: converted from bt709 SDR to bt2020 HLG, SDR white at 203 cd/m²"},
         {"  A: converted"}},
        {"--depth 8 on 10-bit SDR",
         {Item("A", "bt709", 10), Item("B", "bt709", 8)},
         minihost::Depth::k8,
         "out.mp4",
         minihost::Depth::k8,
         {"colour: SDR; primaries bt709, transfer bt709, matrix bt709, limited range; 8 bits\n"},
         {"converted", "Dolby"}},
        {"PQ in an SDR edit",
         {Item("A", "bt709", 8), Item("B", "smpte2084", 10)},
         std::nullopt,
         "out.mp4",
         minihost::Depth::k16,
         {"  B: converted from bt2020 PQ to bt709 SDR, tone-mapped into SDR\n"},
         {"  A: converted"}},
        {"--depth 16 on 8-bit SDR",
         {Item("A", "bt709", 8)},
         minihost::Depth::k16,
         "out.webm",
         minihost::Depth::k16,
         {"; 8 bits\n"},
         {}},
        {"--depth 8 into .mov, whose ProRes is 10 bits",
         {Item("A", "bt709", 10)},
         minihost::Depth::k8,
         "out.mov",
         minihost::Depth::k8,
         {"; 10 bits\n"},
         {}},
        {"8-bit SDR into .mov, whose ProRes is 10 bits",
         {Item("A", "bt709", 8)},
         std::nullopt,
         "out.mov",
         minihost::Depth::k8,
         {"; 10 bits\n"},
         {}},
        {"HLG into a .gif, which holds sRGB",
         {Item("A", "arib-std-b67", 10)},
         std::nullopt,
         "out.gif",
         minihost::Depth::k8,
         {"colour: SDR; primaries bt709, transfer bt709", "; 8 bits\n",
          "  A: converted from bt2020 HLG to bt709 SDR, tone-mapped into SDR\n"},
         {}},
    };
    for (const auto& c : kCases) {
        const EditColours edit = EditColour(c.items, c.depth, c.output);
        EXPECT_EQ(edit.render, c.render) << c.name;
        const std::string report = ColourReport(edit.output, c.items);
        for (const std::string& line : c.lines) {
            EXPECT_NE(report.find(line), std::string::npos) << c.name << ": " << report;
        }
        // These catch lines that should not be there, such as a conversion reported for an item
        // already in the output's colours.
        for (const std::string& text : c.absent) {
            EXPECT_EQ(report.find(text), std::string::npos) << c.name << ": " << report;
        }
    }
}

// An iPhone's clip as far as the join sees it: 10-bit HLG HEVC whose
// container names a Dolby Vision profile 8.4 layer (ffmpeg's command line
// cannot write that record; its muxer can), or another profile's record.
void MakeDolbyVisionClip(const std::string& hlg, const std::string& path, uint8_t profile = 8,
                         uint8_t compatibility = 4) {
    // Encodes the plain HLG source first: two seconds at 25 fps, so 50 frames, in a 10-bit pixel
    // format with the HLG colour tags. The steps after it copy these packets into a second file
    // and add the Dolby Vision record there.
    RunForOutput({"ffmpeg",
                  "-v",
                  "error",
                  "-f",
                  "lavfi",
                  "-i",
                  "testsrc2=s=160x120:r=25:d=2",
                  "-c:v",
                  "libx265",
                  "-preset",
                  "ultrafast",
                  "-x265-params",
                  "log-level=error",
                  "-pix_fmt",
                  "yuv420p10le",
                  "-color_primaries",
                  "bt2020",
                  "-color_trc",
                  "arib-std-b67",
                  "-colorspace",
                  "bt2020nc",
                  "-tag:v",
                  "hvc1",
                  hlg});
    AVFormatContext* in = nullptr;
    ASSERT_EQ(avformat_open_input(&in, hlg.c_str(), nullptr, nullptr), 0);
    ASSERT_GE(avformat_find_stream_info(in, nullptr), 0);
    AVFormatContext* out = nullptr;
    // With no format given, libavformat picks the container from the extension of the path.
    ASSERT_GE(avformat_alloc_output_context2(&out, nullptr, nullptr, path.c_str()), 0);
    AVStream* s = avformat_new_stream(out, nullptr);
    // Copying the codec parameters carries over the decoder setup and colour tags, so the packets
    // can be written without encoding them again.
    avcodec_parameters_copy(s->codecpar, in->streams[0]->codecpar);
    s->time_base = in->streams[0]->time_base;
    size_t size = 0;
    // The record comes back zeroed, so the fields not set below, such as the enhancement layer's
    // flag, stay 0.
    AVDOVIDecoderConfigurationRecord* dovi = av_dovi_alloc(&size);
    dovi->dv_version_major = 1;
    dovi->dv_profile = profile;
    dovi->dv_level = 4;
    dovi->rpu_present_flag = 1;
    dovi->bl_present_flag = 1;
    dovi->dv_bl_signal_compatibility_id = compatibility;
    // The stream takes ownership of the record, which is why it is not freed here; freeing the
    // output context releases it.
    av_stream_add_side_data(s, AV_PKT_DATA_DOVI_CONF, reinterpret_cast<uint8_t*>(dovi), size);
    // The muxer writes the Dolby Vision box only when compliance is relaxed to unofficial or
    // lower. At the default level the record would be left out of the file.
    out->strict_std_compliance = FF_COMPLIANCE_EXPERIMENTAL;
    ASSERT_GE(avio_open(&out->pb, path.c_str(), AVIO_FLAG_WRITE), 0);
    ASSERT_GE(avformat_write_header(out, nullptr), 0);
    AVPacket* p = av_packet_alloc();
    while (av_read_frame(in, p) >= 0) {
        if (p->stream_index == 0) {
            // Writing the header may have changed the stream's time base, so timestamps are
            // converted to the value it holds now.
            av_packet_rescale_ts(p, in->streams[0]->time_base, s->time_base);
            av_interleaved_write_frame(out, p);
        }
        // The write call already took over the reference of a packet it was given, so this matters
        // for packets that were skipped.
        av_packet_unref(p);
    }
    av_packet_free(&p);
    // The trailer completes the file's index through out->pb, so it must come before that is
    // closed. Freeing the context does not close it.
    av_write_trailer(out);
    avio_closep(&out->pb);
    avformat_free_context(out);
    avformat_close_input(&in);
}

TEST(JoinColour, DolbyVisionOnHlgComesOutPlainHlgAndTheDryRunSaysSo) {
    test::TempDir dir;
    const std::string clip = dir / "iphone.mp4";
    MakeDolbyVisionClip(dir / "hlg.mp4", clip);
    const ClipInfo source = ProbeClip(clip);
    // Without this check, a record lost while making the clip would let the later test for its
    // absence pass for nothing.
    ASSERT_TRUE(source.signal.dolby_vision.has_value());
    const std::string out = dir / "joined.mp4";
    const test::RunResult plan =
        test::RunTool({"join", clip, clip, "--output", out, "--copy", "never", "--dry-run"});
    ASSERT_EQ(plan.exit_code, 0) << plan.err;
    EXPECT_NE(plan.out.find("A: its Dolby Vision metadata is left out; the output is plain "
                            "bt2020 HLG\n"),
              std::string::npos)
        << plan.out;
    // The same command without --dry-run, so the plan's promise is checked against the file that
    // is really written.
    const test::RunResult r =
        test::RunTool({"join", clip, clip, "--output", out, "--copy", "never"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const ClipInfo joined = ProbeClip(out);
    EXPECT_FALSE(joined.signal.dolby_vision.has_value());
    EXPECT_EQ(joined.colour, source.colour);
    EXPECT_EQ(joined.signal.bits, 10);
}

// Profile 5's base layer holds IPTPQc2, not the BT.2020 its tags name.
TEST(JoinColour, DolbyVisionWithNoBaseLayerThatPlaysAloneIsRefusedBeforeAnyOutput) {
    test::TempDir dir;
    const std::string clip = dir / "p5.mp4";
    // Only the record differs from the other test: profile 5 with compatibility 0 over the same
    // HLG pictures. The refusal therefore has to come from the record.
    MakeDolbyVisionClip(dir / "hlg.mp4", clip, 5, 0);
    const std::string out = dir / "joined.mp4";
    // Compared with the whole of stderr, so a second line or any other output from a tool fails
    // the test.
    const std::string line = "dravelin: " + clip +
                             ": Dolby Vision profile 5 has no base layer that plays without "
                             "Dolby Vision; convert it first\n";
    // A real join, a dry run and a preview must all refuse with the same line.
    const std::vector<std::vector<std::string>> runs = {
        {"join", clip, clip, "--output", out},
        {"join", clip, clip, "--dry-run"},
        {"preview", clip, clip},
    };
    for (const std::vector<std::string>& args : runs) {
        const test::RunResult r = test::RunTool(args);
        EXPECT_NE(r.exit_code, 0) << args[0];
        EXPECT_EQ(r.err, line) << args[0];
        EXPECT_FALSE(std::filesystem::exists(out)) << args[0];
    }
}

}  // namespace
}  // namespace dravelin::tool
