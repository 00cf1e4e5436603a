// The real binary on real files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "entry/Identity.h"
#include "entry/Version.h"
#include "tool/tests/ToolRun.h"

namespace dravelin::tool::test {
namespace {

// Success also asks for an empty stderr, so a stray warning or progress line fails the test even
// when the exit code is 0.
void ExpectSuccess(const RunResult& r) {
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "");
}

// A small picture with a distinct value in every channel of every pixel,
// and alpha from transparent to opaque.
RawImage Fixture(OIIO::TypeDesc format, int w, int h) {
    // Samples are held as doubles on the format's own scale, 0..255 or 0..65535, row by row with
    // the four channels of a pixel side by side.
    RawImage img{w, h, 4, format, {}};
    const double full = format == OIIO::TypeDesc::UINT8 ? 255 : 65535;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // Taken at pixel centres, so u and v never reach 0 or 1: at width 37 the first u is
            // 0.5 / 37, about 0.0135.
            const double u = (x + 0.5) / w, v = (y + 0.5) / h;
            for (double c : {u, v, 1 - u, (x + y) % 5 == 0 ? 1.0 : u * v}) {
                img.values.push_back(std::round(c * full));
            }
        }
    }
    return img;
}

TEST(EndToEnd, RenderOpensATransparentHoleAroundTheCentre) {
    TempDir dir;
    const std::string out = dir / "half.png";
    ExpectSuccess(RunTool({"render", "--size", "192x108", "--completion", "30%", "--center",
                           "48,54", "--output", out}));
    const RawImage img = ReadRaw(out);
    ASSERT_EQ(img.width, 192);
    ASSERT_EQ(img.height, 108);
    ASSERT_EQ(img.channels, 4);
    EXPECT_EQ(img.format, OIIO::TypeDesc::UINT8);
    EXPECT_EQ(img.at(48, 54, 3), 0);    // the centre is in the hole
    EXPECT_EQ(img.at(191, 0, 3), 255);  // the far corner is untouched
    EXPECT_EQ(img.at(191, 107, 3), 255);
    // The output must be the only file left, so a temporary file that was not removed would show
    // up here.
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"half.png"});

    // Reverse keeps the picture at the centre and clears the far corner.
    const std::string rev = dir / "reverse.png";
    // The same wipe in the other notations: 0.3 is 30%, and 25%,50% of 192x108 is the centre 48,54
    // used above.
    ExpectSuccess(RunTool({"render", "--size", "192x108", "--completion", "0.3", "--center",
                           "25%,50%", "--reverse", "--output", rev}));
    const RawImage r = ReadRaw(rev);
    EXPECT_EQ(r.at(48, 54, 3), 255);
    EXPECT_EQ(r.at(191, 107, 3), 0);

    // Over a colour the result is opaque, and the hole shows that colour.
    const std::string over = dir / "over.png";
    ExpectSuccess(RunTool({"render", "--size", "192x108", "--completion", "30%", "--center",
                           "48,54", "--background", "#FF0000", "--output", over}));
    const RawImage o = ReadRaw(over);
    EXPECT_EQ(o.at(48, 54, 0), 255);
    EXPECT_EQ(o.at(48, 54, 1), 0);
    EXPECT_EQ(o.at(48, 54, 3), 255);
}

TEST(EndToEnd, CompletionZeroGivesBackEveryDepthUnchanged) {
    TempDir dir;
    struct Case {
        const char* name;
        OIIO::TypeDesc format;
        const char* depth;
    };
    // 16-bit values that the host's scale can hold: what a 16-bit render of
    // this tool (or the host) writes.
    RawImage host16 = Fixture(OIIO::TypeDesc::UINT16, 37, 23);
    for (double& v : host16.values) {
        // The inner rounding goes to the host's 0..32768 scale and the outer one back to 0..65535.
        // For example 1001 becomes 501 and then 1002, so without this step the comparison below
        // would fail on values the render cannot hold.
        v = std::round(std::round(v * 32768 / 65535) * 65535 / 32768);
    }
    const RawImage eight = Fixture(OIIO::TypeDesc::UINT8, 37, 23);
    WriteRaw(dir / "in16.png", host16);
    WriteRaw(dir / "in8.png", eight);
    RawImage flt = Fixture(OIIO::TypeDesc::UINT8, 37, 23);
    flt.format = OIIO::TypeDesc::FLOAT;
    // Maps 0..255 to 0..1.5, so that a float path which clips at 1.0 is caught.
    for (double& v : flt.values) v = v / 255 * 1.5;  // beyond 1.0 too
    WriteRaw(dir / "in.exr", flt);

    struct RoundTrip {
        std::string in, out, depth;
        const RawImage* expected;
        OIIO::TypeDesc format;
    };
    // An empty depth leaves --depth out, and the render then takes its depth from the input's
    // samples. The .tif row checks that the values also survive a change of file format.
    const RoundTrip trips[] = {
        {"in16.png", "out16.png", "", &host16, OIIO::TypeDesc::UINT16},
        {"in16.png", "out16.tif", "16", &host16, OIIO::TypeDesc::UINT16},
        {"in8.png", "out8.png", "", &eight, OIIO::TypeDesc::UINT8},
        {"in.exr", "out.exr", "", &flt, OIIO::TypeDesc::FLOAT},
    };
    for (const RoundTrip& t : trips) {
        std::vector<std::string> args = {"render",    "--input",      dir / t.in, "--output",
                                         dir / t.out, "--completion", "0"};
        if (!t.depth.empty()) {
            args.insert(args.end(), {"--depth", t.depth});
        }
        ExpectSuccess(RunTool(args));
        const RawImage got = ReadRaw(dir / t.out);
        EXPECT_EQ(got.format, t.format) << t.out;
        // Has to stop the test on a mismatch, since the loop below indexes both arrays by the size
        // of one.
        ASSERT_EQ(got.values.size(), t.expected->values.size()) << t.out;
        for (size_t i = 0; i < got.values.size(); ++i) {
            // Compares as floats with a tolerance of a few units in the last place, because the
            // EXR samples are worked out in double but stored as float.
            ASSERT_FLOAT_EQ(got.values[i], t.expected->values[i]) << t.out << " sample " << i;
        }
    }

    // 8-bit data through a 16-bit render comes back as the same 8-bit values.
    ExpectSuccess(RunTool({"render", "--input", dir / "in8.png", "--depth", "16", "--output",
                           dir / "wide.png", "--completion", "0"}));
    const RawImage wide = ReadRaw(dir / "wide.png");
    ASSERT_EQ(wide.format, OIIO::TypeDesc::UINT16);
    for (size_t i = 0; i < wide.values.size(); ++i) {
        // One 8-bit step is 65535 / 255 = 257 steps of 16 bits, so the small error from the host's
        // 0..32768 scale disappears in the rounding: 200 is near 51400 and comes back as 200.
        ASSERT_EQ(std::round(wide.values[i] * 255 / 65535), eight.values[i]) << i;
    }
}

TEST(EndToEnd, DownsampleRendersTheSameWipeAtPreviewSize) {
    TempDir dir;
    const std::vector<std::string> common = {"render", "--size",   "200x100", "--completion",
                                             "40%",    "--center", "60,40"};
    // The two runs differ only in what is added here. The centre is given in full-resolution
    // pixels for both, so it need not be halved for the smaller one.
    auto with = [&](std::vector<std::string> extra) {
        std::vector<std::string> a = common;
        a.insert(a.end(), extra.begin(), extra.end());
        return a;
    };
    ExpectSuccess(RunTool(with({"--output", dir / "full.png"})));
    ExpectSuccess(RunTool(with({"--downsample", "2", "--output", dir / "half.png"})));
    const RawImage full = ReadRaw(dir / "full.png");
    const RawImage half = ReadRaw(dir / "half.png");
    ASSERT_EQ(half.width, 100);
    ASSERT_EQ(half.height, 50);
    // Points well inside the hole and well outside the ring agree.
    for (const auto& [x, y] : {std::pair{30, 20}, std::pair{99, 49}, std::pair{0, 49}}) {
        // Pixel x,y at half size is compared with 2x,2y at full size: 30,20 is the centre 60,40,
        // while 99,49 and 0,49 are the lower corners at 198,98 and 0,98.
        EXPECT_EQ(half.at(x, y, 3), full.at(2 * x, 2 * y, 3)) << x << "," << y;
    }
}

// The largest ratio an int holds shrinks the layer to one pixel in every
// command that takes one; the rounded-up size once overflowed 32 bits.
TEST(EndToEnd, LargestDownsampleGivesOnePixel) {
    TempDir dir;
    const std::vector<std::vector<std::string>> runs = {
        {"render", "--output", dir / "frame.png"},
        {"sequence", "--frames", "2", "--output", dir / "f_%d.png"},
        {"sheet", "--tile", "16", "--output", dir / "sheet.png"},
    };
    for (std::vector<std::string> args : runs) {
        // Rounding up computes 64 + 2147483647 - 1 = 2147483710, which is above the 32-bit limit
        // and needs the 64-bit sum. Divided by the ratio it gives 1.
        args.insert(args.end(), {"--size", "64x36", "--downsample", "2147483647"});
        ExpectSuccess(RunTool(args));
    }
    const RawImage frame = ReadRaw(dir / "frame.png");
    EXPECT_EQ(frame.width, 1);
    EXPECT_EQ(frame.height, 1);
    // Frames are numbered from 0, so this is the second and last of the two.
    EXPECT_EQ(ReadRaw(dir / "f_1.png").width, 1);
}

TEST(EndToEnd, WidePixelsNarrowTheHoleInLayerPixels) {
    TempDir dir;
    const std::string out = dir / "wide.png";
    // Both points probed below are 35 pixels from the centre, so the difference in their alpha
    // comes from the pixel aspect.
    ExpectSuccess(RunTool({"render", "--size", "200x200", "--completion", "20%", "--center",
                           "100,100", "--pixel-aspect", "2", "--output", out}));
    const RawImage img = ReadRaw(out);
    // Twice as wide pixels: 35 pixels down lie inside the hole, 35 pixels
    // across lie beyond the ring.
    EXPECT_EQ(img.at(100, 135, 3), 0);
    EXPECT_EQ(img.at(135, 100, 3), 255);
}

TEST(EndToEnd, ProgressOnlyWhenAskedOffATerminal) {
    TempDir dir;
    const RunResult r = RunTool({"sequence", "--size", "32x18", "--frames", "3", "--progress",
                                 "--output", dir / "p_%d.png"});
    // ExpectSuccess does not fit here: it wants an empty stderr, which is where the progress goes.
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.err.find("3/3 frames"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("fps"), std::string::npos) << r.err;
}

TEST(EndToEnd, SequenceToNumberedFramesAndItsRanges) {
    TempDir dir;
    const std::vector<std::string> base = {"sequence", "--size", "64x36", "--frames", "6"};
    auto run = [&](const std::string& folder, std::vector<std::string> extra) {
        // The folder is made before the run that writes into it, and a folder for each run keeps
        // equal frame names apart.
        std::filesystem::create_directory(dir / folder);
        std::vector<std::string> a = base;
        a.insert(a.end(), extra.begin(), extra.end());
        a.insert(a.end(), {"--output", dir / (folder + "/w_%03d.png")});
        ExpectSuccess(RunTool(a));
    };
    run("all", {});
    run("part", {"--range", "2-3"});
    std::vector<std::string> all;
    for (const auto& e : std::filesystem::directory_iterator(dir / "all")) {
        all.push_back(e.path().filename());
    }
    // A directory iterator gives the names in no fixed order, so they are sorted before the
    // comparison.
    std::sort(all.begin(), all.end());
    EXPECT_EQ(all, (std::vector<std::string>{"w_000.png", "w_001.png", "w_002.png", "w_003.png",
                                             "w_004.png", "w_005.png"}));
    // Completion runs from 0 % at the first frame to 100 % at the last.
    EXPECT_EQ(ReadRaw(dir / "all/w_000.png").at(32, 18, 3), 255);
    const RawImage last = ReadRaw(dir / "all/w_005.png");
    // Tests the colour channels too, not just alpha: a fully cleared pixel is 0 throughout.
    EXPECT_TRUE(
        std::all_of(last.values.begin(), last.values.end(), [](double v) { return v == 0; }));
    // A farm's part of the job renders exactly the frames of the whole job.
    EXPECT_FALSE(std::filesystem::exists(dir / "part/w_001.png"));
    EXPECT_FALSE(std::filesystem::exists(dir / "part/w_004.png"));
    // Frames of a range keep their numbers from the whole job. Equal samples also show that
    // completion is spread over all 6 frames and not over the 2 rendered, which would put frame 2
    // at 0 % instead of 40 %.
    for (const char* f : {"w_002.png", "w_003.png"}) {
        EXPECT_EQ(ReadRaw(dir / (std::string("part/") + f)).values,
                  ReadRaw(dir / (std::string("all/") + f)).values)
            << f;
    }
}

// What a command prints on stdout; the tests' own commands, so a shell is fine.
std::string Output(const std::string& command) {
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buf[256];
        while (fgets(buf, sizeof buf, p) != nullptr) out += buf;
        // Marks a non-zero exit, so that a command which fails without printing is not taken for
        // one that succeeded with empty output, the result the alpha test expects from ffmpeg.
        if (pclose(p) != 0) out += "(failed)";
    }
    return out;
}

// Each frame of a sequence is the frame `render` gives at the completion keyed
// for it, from --from at the first frame to --to at the last.
TEST(EndToEnd, EveryFrameHasTheCompletionKeyedBetweenFromAndTo) {
    TempDir dir;
    const std::vector<std::string> common = {"--size", "64x36", "--center", "40%,55%"};
    std::vector<std::string> args = {"sequence", "--frames", "5",        "--from",        "20%",
                                     "--to",     "60%",      "--output", dir / "f_%d.png"};
    args.insert(args.end(), common.begin(), common.end());
    ExpectSuccess(RunTool(args));
    for (int f = 0; f < 5; ++f) {
        const std::string one = dir / ("one_" + std::to_string(f) + ".png");
        // Five frames from 20 % to 60 % have four steps of 10 % between them, so frame 3 is
        // rendered here at 50 %.
        std::vector<std::string> render = {"render", "--completion",
                                           std::to_string(20 + 10 * f) + "%", "--output", one};
        render.insert(render.end(), common.begin(), common.end());
        ExpectSuccess(RunTool(render));
        // The samples must be equal with no tolerance, so the completion interpolated between the
        // keys has to give the same picture as the constant one.
        EXPECT_EQ(ReadRaw(dir / ("f_" + std::to_string(f) + ".png")).values, ReadRaw(one).values)
            << "frame " << f;
    }
}

TEST(EndToEnd, FractionalRatesReachTheVideo) {
    TempDir dir;
    // The expected rates are the decimals as exact fractions in lowest terms: 23.976 is
    // 23976/1000, which is 2997/125, and not the broadcast rate 24000/1001.
    for (const auto& [fps, rate] : {std::pair{"23.976", "2997/125"}, std::pair{"29.97", "2997/100"},
                                    std::pair{"12.5", "25/2"}}) {
        const std::string out = dir / (std::string("v") + fps + ".mp4");
        ExpectSuccess(RunTool(
            {"sequence", "--size", "32x18", "--frames", "3", "--fps", fps, "--output", out}));
        // The csv=p=0 form prints the bare value without a section name. ffprobe ends it with a
        // line break, which the expected text therefore includes.
        EXPECT_EQ(Output("ffprobe -v error -select_streams v:0 -show_entries stream=r_frame_rate "
                         "-of csv=p=0 '" +
                         out + "'"),
                  std::string(rate) + "\n")
            << fps;
    }
}

// The middle of three frames is at 50 %: a clear hole at the centre and the
// picture opaque in a corner, as decoded from each format that keeps alpha.
TEST(EndToEnd, VideosWithAlphaKeepTheHole) {
    TempDir dir;
    // WebM names libvpx-vp9 because that decoder returns the alpha stored beside the VP9 colour
    // data. The other two formats use ffmpeg's default decoder.
    for (const auto& [ext, decoder] :
         {std::pair{".webm", "-c:v libvpx-vp9 "}, std::pair{".gif", ""}, std::pair{".mov", ""}}) {
        const std::string out = dir / (std::string("v") + ext);
        const std::string frame = dir / (std::string("v") + ext + ".png");
        ExpectSuccess(RunTool({"sequence", "--size", "64x36", "--frames", "3", "--background",
                               "none", "--output", out}));
        // The filter counts frames from 0, so n = 1 is the middle one; its comma is escaped
        // because a bare comma would separate two filters. A failure ends the test here, before
        // the missing picture is read.
        ASSERT_EQ(Output(std::string("ffmpeg -v error ") + decoder + "-i '" + out +
                         "' -vf 'select=eq(n\\,1)' -frames:v 1 -pix_fmt rgba '" + frame + "'"),
                  "")
            << ext;
        const RawImage img = ReadRaw(frame);
        ASSERT_EQ(img.channels, 4) << ext;
        EXPECT_LE(img.at(32, 18, 3), 2) << ext;  // VP9 codes alpha with loss
        EXPECT_EQ(img.at(1, 1, 3), 255) << ext;
    }
}

TEST(EndToEnd, SequenceToVideoHasEveryFrame) {
    TempDir dir;
    const std::string out = dir / "wipe.mp4";
    // Both sizes are odd, so the run also covers frames that do not halve evenly, which matters
    // for video with subsampled chroma.
    ExpectSuccess(
        RunTool({"sequence", "--size", "97x55", "--frames", "13", "--fps", "25", "--output", out}));
    // Has to come before the probe below, which writes its own file into the same folder.
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"wipe.mp4"});
    const std::string probe = dir / "probe.txt";
    // With -count_frames ffprobe decodes the stream and counts what it gets, instead of relying on
    // a count stored in the container.
    const std::string cmd =
        "ffprobe -v error -count_frames -select_streams v:0 -show_entries "
        "stream=nb_read_frames -of csv=p=0 '" +
        out + "' > '" + probe + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << "ffprobe is needed for this test";
    std::ifstream in(probe);
    int frames = 0;
    in >> frames;
    EXPECT_EQ(frames, 13);
}

TEST(EndToEnd, SheetIsOneOpaquePicture) {
    TempDir dir;
    const std::string out = dir / "sheet.png";
    ExpectSuccess(RunTool({"sheet", "--size", "160x90", "--tile", "64", "--output", out}));
    const RawImage s = ReadRaw(out);
    EXPECT_EQ(s.format, OIIO::TypeDesc::UINT8);
    // A 160x90 frame in a tile 64 wide is 36 high. The sheet must be wider than 11 such tiles and
    // higher than two, yet stay a strip more than four times as wide as it is high.
    EXPECT_GT(s.width, 11 * 64);
    EXPECT_GT(s.height, 2 * 36);
    EXPECT_LT(s.height, s.width / 4);
    // A picture with three channels has no alpha and is opaque as it stands, so only the
    // four-channel form needs the scan.
    if (s.channels == 4) {
        for (int y = 0; y < s.height; ++y) {
            for (int x = 0; x < s.width; ++x) ASSERT_EQ(s.at(x, y, 3), 255);
        }
    }
}

TEST(EndToEnd, InfoDecodesWhatTheEffectTellsTheHost) {
    const RunResult r = RunTool({"info"});
    ExpectSuccess(r);
    const std::string version =
        std::to_string(DRAVELIN_VERSION_MAJOR) + "." + std::to_string(DRAVELIN_VERSION_MINOR);
    char packed[16];
    // Writes "0x", eight digits and the terminator, 11 of the 16 bytes.
    std::snprintf(packed, sizeof packed, "0x%08X", identity::kVersion);
    // The version texts are built from the constants of the build, so they follow a version
    // change, while the other texts are fixed and must be edited along with what the effect
    // reports.
    const std::vector<std::string> texts = {"Quav Dravelin, v" + version,
                                            "Radially warps the layer off.",
                                            packed,
                                            version + ", fix level " +
                                                std::to_string(DRAVELIN_VERSION_PATCH) +
                                                ", release stage, build 0",
                                            "USE_OUTPUT_EXTENT",
                                            "DEEP_COLOR_AWARE",
                                            "SUPPORTS_THREADED_RENDERING",
                                            "\"Completion\", id 1: fixed-point slider",
                                            "valid 0 % to 100 %",
                                            "default 50 %, 50 %",
                                            "checkbox labelled \"Reverse Transition\"",
                                            "category     Transition",
                                            "kind         0x65464B54 \"eFKT\"",
                                            "API version  13.28"};
    // Each text is searched for on its own, so the order and the layout between them are not
    // tested. A miss prints the whole output.
    for (const std::string& text : texts) {
        EXPECT_NE(r.out.find(text), std::string::npos) << text << "\n" << r.out;
    }
}

TEST(EndToEnd, EveryCommandHasHelp) {
    // A new command is covered here only once its name is added to this list.
    for (const char* command : {"render", "sequence", "sheet", "info", "preview", "join"}) {
        const RunResult r = RunTool({command, "--help"});
        ExpectSuccess(r);
        // Searching backwards from position 0 can match only at the very start, so this tests for
        // a prefix: the result is 0 or npos.
        EXPECT_EQ(r.out.rfind(std::string("usage: dravelin ") + command, 0), 0u) << r.out;
    }
    const RunResult top = RunTool({"--help"});
    ExpectSuccess(top);
    EXPECT_NE(top.out.find("sequence"), std::string::npos);
}

}  // namespace
}  // namespace dravelin::tool::test
