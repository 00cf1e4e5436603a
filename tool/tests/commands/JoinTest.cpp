// dravelin join on real clips that ffmpeg makes here: a red clip with one
// tone and a blue clip of another size, rate and tone.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <numbers>
#include <regex>
#include <thread>

#include "tool/base/Process.h"
#include "tool/cli/Options.h"
#include "tool/media/Probe.h"
#include "tool/tests/support/ToolRun.h"

namespace dravelin::tool::test {
namespace {

constexpr int kW = 96, kH = 64;  // A's frame; B (80x60) fills x 5..89 of it
constexpr double kToneA = 440, kToneB = 1000;

struct Rgb {
    int r, g, b;
};
bool IsRed(Rgb c) { return c.r > 200 && c.g < 60 && c.b < 60; }
bool IsBlue(Rgb c) { return c.b > 200 && c.r < 60 && c.g < 60; }
bool IsBlack(Rgb c) { return c.r < 40 && c.g < 40 && c.b < 40; }

// Every frame of a video of A's frame size.
class Frames {
public:
    explicit Frames(const std::string& path, int w = kW, int h = kH)
        : w_(w),
          h_(h),
          bytes_(RunForOutput({"ffmpeg", "-v", "error", "-i", path, "-f", "rawvideo", "-pix_fmt",
                               "rgb24", "pipe:1"})) {}
    size_t count() const { return bytes_.size() / (static_cast<size_t>(w_) * h_ * 3); }
    Rgb at(size_t frame, int x, int y) const {
        const unsigned char* p =
            reinterpret_cast<const unsigned char*>(bytes_.data()) +
            ((frame * h_ + static_cast<size_t>(y)) * w_ + static_cast<size_t>(x)) * 3;
        return {p[0], p[1], p[2]};
    }

private:
    int w_, h_;
    std::string bytes_;
};

// The output's sound, mono at 8000 Hz, and the strength of a tone in it.
class Sound {
public:
    explicit Sound(const std::string& path) {
        const std::string raw = RunForOutput({"ffmpeg", "-v", "error", "-i", path, "-vn", "-ac",
                                              "1", "-ar", "8000", "-f", "f32le", "pipe:1"});
        samples_.resize(raw.size() / sizeof(float));
        std::memcpy(samples_.data(), raw.data(), samples_.size() * sizeof(float));
    }
    double seconds() const { return samples_.size() / kRate; }
    // Amplitude of the frequency over 0.1 s around `at` (Goertzel).
    double Tone(double frequency, double at) const {
        const size_t n = static_cast<size_t>(0.1 * kRate);
        const size_t first = static_cast<size_t>((at - 0.05) * kRate);
        const double w = 2 * std::numbers::pi * frequency / kRate;
        double s1 = 0, s2 = 0;
        for (size_t i = first; i < first + n && i < samples_.size(); ++i) {
            const double s0 = samples_[i] + 2 * std::cos(w) * s1 - s2;
            s2 = s1;
            s1 = s0;
        }
        return std::sqrt(s1 * s1 + s2 * s2 - 2 * std::cos(w) * s1 * s2) / n;
    }

private:
    static constexpr double kRate = 8000;
    std::vector<float> samples_;
};

class Join : public testing::Test {
protected:
    static void SetUpTestSuite() {
        clips_ = new TempDir;
        const std::string dir = clips_->path().string();
        auto make = [](std::vector<std::string> args) {
            std::vector<std::string> all = {"ffmpeg", "-v", "error", "-y"};
            all.insert(all.end(), args.begin(), args.end());
            RunForOutput(all);
        };
        make({"-f", "lavfi", "-i", "color=c=red:s=96x64:r=25:d=2", "-f", "lavfi", "-i",
              "sine=f=440:sample_rate=44100:d=2", "-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a",
              "aac", dir + "/red.mp4"});
        make({"-f", "lavfi", "-i", "color=c=blue:s=80x60:r=30:d=1.5", "-f", "lavfi", "-i",
              "sine=f=1000:sample_rate=48000:d=1.5", "-ac", "2", "-c:v", "libx264", "-pix_fmt",
              "yuv420p", "-c:a", "aac", dir + "/blue.mp4"});
        make({"-f", "lavfi", "-i", "color=c=blue:s=80x60:r=30:d=1.5", "-c:v", "libx264", "-pix_fmt",
              "yuv420p", dir + "/mute.mp4"});
        make({"-f", "lavfi", "-i", "sine=f=440:d=1", dir + "/tone.wav"});
        // Losslessly coded pictures decode to the same samples on every run.
        make({"-f", "lavfi", "-i", "testsrc2=s=96x64:r=25:d=2", "-f", "lavfi", "-i",
              "sine=f=440:d=2", "-c:v", "ffv1", "-c:a", "flac", dir + "/a.mkv"});
        make({"-f", "lavfi", "-i", "testsrc2=s=80x60:r=30:d=1.5", "-c:v", "ffv1", dir + "/b.mkv"});
        // PCM in AVI names no channel layout, as older cameras write it.
        make({"-f", "lavfi", "-i", "color=c=red:s=96x64:r=25:d=2", "-f", "lavfi", "-i",
              "sine=f=440:sample_rate=44100:d=2", "-c:v", "mjpeg", "-c:a", "pcm_s16le",
              dir + "/cam.avi"});
        // A picture that starts 0.48 s after its sound: 2 s on the file's time line.
        make({"-f", "lavfi", "-i", "color=c=red:s=96x64:r=25:d=1.52", "-c:v", "libx264", "-bf", "0",
              "-pix_fmt", "yuv420p", dir + "/late-picture.mkv"});
        make({"-itsoffset", "0.48", "-i", dir + "/late-picture.mkv", "-f", "lavfi", "-i",
              "sine=f=440:sample_rate=44100:d=2", "-c:v", "copy", "-c:a", "aac",
              dir + "/late.mp4"});
        make({"-f", "lavfi", "-i", "color=c=red:s=96x64:r=25:d=1", "-vf", "scale=97:65", "-pix_fmt",
              "yuv444p", "-c:v", "ffv1", dir + "/odd.mkv"});
        // a.mp4 of the data folder with B's tone: both copied, sound and all.
        make({"-f",   "lavfi",   "-i",        "testsrc2=s=320x240:r=25:d=2",
              "-f",   "lavfi",   "-i",        "sine=f=1000:sample_rate=48000:d=2",
              "-c:v", "libx264", "-g",        "12",
              "-bf",  "2",       "-pix_fmt",  "yuv420p",
              "-c:a", "aac",     "-shortest", dir + "/keyed-b.mp4"});
        make({"-f", "lavfi", "-i", "color=c=green:s=120x60:r=24:d=2", "-f", "lavfi", "-i",
              "sine=f=2000:sample_rate=22050:d=2", "-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a",
              "aac", dir + "/green.mp4"});
        // Filmed on its side: red on top, blue below, and a quarter turn to show.
        make({"-f", "lavfi", "-i", "color=c=red:s=96x64:r=25:d=1", "-vf",
              "drawbox=y=32:h=32:w=96:c=blue:t=fill", "-c:v", "libx264", "-pix_fmt", "yuv420p",
              dir + "/flat.mp4"});
        make({"-i", dir + "/flat.mp4", "-c", "copy", "-metadata:s:v:0", "rotate=90",
              dir + "/turned.mp4"});
        // 1 s of white at 10 fps, then 1 s of black at 30 fps.
        make({"-f", "lavfi", "-i", "color=c=white:s=96x64:r=10:d=1", "-f", "lavfi", "-i",
              "color=c=black:s=96x64:r=30:d=1", "-filter_complex", "[0][1]concat=n=2:v=1:a=0",
              "-fps_mode", "passthrough", "-c:v", "libx264", "-pix_fmt", "yuv420p",
              dir + "/vfr.mp4"});
        // Stored on its side (yellow left, magenta right) with the EXIF
        // orientation that turns it upright: yellow on top.
        RawImage portrait{80, 40, 3, OIIO::TypeDesc::UINT8, {}, 6};
        for (int y = 0; y < 40; ++y) {
            for (int x = 0; x < 80; ++x) {
                const bool left = x < 40;
                portrait.values.insert(portrait.values.end(),
                                       {255, left ? 255.0 : 0.0, left ? 0.0 : 255.0});
            }
        }
        WriteRaw(dir + "/portrait.jpg", portrait);
        std::ofstream(dir + "/edit.json") << R"({"clips": [{"file": "red.mp4", "in": 0.5},
                             {"file": "portrait.jpg", "length": 1},
                             {"file": "blue.mp4", "out": 1.2}],
                   "transitions": [{"duration": 0.4, "reverse": true, "ease": "ease-out"},
                                   {"duration": 0}]})";
    }
    static void TearDownTestSuite() {
        delete clips_;
        clips_ = nullptr;
    }
    static std::string Clip(const std::string& name) { return *clips_ / name; }

    TempDir out_;
    static TempDir* clips_;
};
TempDir* Join::clips_ = nullptr;

// The damaged and hostile inputs kept in the tests' data folder (README.md there).
std::string Data(const std::string& name) { return std::string(DRAVELIN_TEST_DATA) + "/" + name; }

RunResult JoinRun(std::vector<std::string> args) {
    args.insert(args.begin(), "join");
    return RunTool(args);
}

TEST_F(Join, WipesAOffOverBWithTheSoundInStep) {
    const std::string out = out_ / "joined.mp4";
    const RunResult r = JoinRun({Clip("red.mp4"), Clip("blue.mp4"), "--output", out});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(out_.Names(), std::vector<std::string>{"joined.mp4"});

    // A's size and rate; A's 2 s less the 1 s transition, then B's 1.5 s.
    const ClipInfo info = ProbeClip(out);
    EXPECT_EQ(info.width, kW);
    EXPECT_EQ(info.height, kH);
    EXPECT_EQ(info.rate, (Ratio{25, 1}));
    const Frames f(out);
    ASSERT_EQ(f.count(), 25u + 38u);

    EXPECT_TRUE(IsRed(f.at(12, kW / 2, kH / 2)));
    EXPECT_TRUE(IsRed(f.at(24, kW / 2, kH / 2)));  // the transition's first frame: all A
    // Mid-way the hole shows B, A is still in the corners.
    for (const size_t mid : {36u, 37u}) {
        EXPECT_TRUE(IsBlue(f.at(mid, kW / 2, kH / 2)));
        EXPECT_TRUE(IsRed(f.at(mid, 1, 1)));
        EXPECT_TRUE(IsRed(f.at(mid, kW - 2, kH - 2)));
    }
    // Afterwards B, pillarboxed in black.
    for (const size_t after : {49u, 62u}) {
        EXPECT_TRUE(IsBlue(f.at(after, kW / 2, kH / 2)));
        EXPECT_TRUE(IsBlue(f.at(after, 7, 1)));
        EXPECT_TRUE(IsBlack(f.at(after, 1, kH / 2)));
        EXPECT_TRUE(IsBlack(f.at(after, kW - 2, kH / 2)));
    }

    // A's tone first, B's last, crossfading from 1 s to 2 s as the picture does.
    EXPECT_TRUE(info.has_audio);
    const Sound s(out);
    EXPECT_NEAR(s.seconds(), 63 / 25.0, 0.05);
    EXPECT_GT(s.Tone(kToneA, 0.5), 10 * s.Tone(kToneB, 0.5));
    EXPECT_GT(s.Tone(kToneB, 2.3), 10 * s.Tone(kToneA, 2.3));
    EXPECT_GT(s.Tone(kToneA, 1.2), 2 * s.Tone(kToneB, 1.2));
    EXPECT_NEAR(s.Tone(kToneA, 1.5) / s.Tone(kToneB, 1.5), 1.0, 0.35);
    EXPECT_GT(s.Tone(kToneB, 1.8), 2 * s.Tone(kToneA, 1.8));
}

TEST_F(Join, ReverseLeavesAShrinkingDiscOfA) {
    const std::string out = out_ / "reverse.mov";
    const RunResult r = JoinRun({Clip("red.mp4"), Clip("blue.mp4"), "--output", out, "--reverse",
                                 "--offset", "0.4", "--duration", "0.8"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const Frames f(out);
    ASSERT_EQ(f.count(), 10u + 38u);
    EXPECT_TRUE(IsRed(f.at(5, 7, 1)));
    // 0.4 s + 0.4 s: half way, A at the centre, B beyond the disc.
    EXPECT_TRUE(IsRed(f.at(20, kW / 2, kH / 2)));
    EXPECT_TRUE(IsBlue(f.at(20, 7, 1)));
    EXPECT_TRUE(IsBlack(f.at(20, 1, kH / 2)));
    EXPECT_TRUE(IsBlue(f.at(30, kW / 2, kH / 2)));
}

TEST_F(Join, SixteenBitsRenderTheSameJoin) {
    const std::string out = out_ / "deep.mov";
    const RunResult r =
        JoinRun({Clip("red.mp4"), Clip("blue.mp4"), "--output", out, "--depth", "16"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const Frames f(out);
    ASSERT_EQ(f.count(), 25u + 38u);
    EXPECT_TRUE(IsRed(f.at(12, kW / 2, kH / 2)));
    EXPECT_TRUE(IsBlue(f.at(37, kW / 2, kH / 2)));
    EXPECT_TRUE(IsRed(f.at(37, 1, 1)));
    EXPECT_TRUE(IsBlack(f.at(62, 1, kH / 2)));
}

// Clips as cameras and editors write them, each as A and as B.
bool IsGreen(Rgb c) { return c.g > 100 && c.r < 60 && c.b < 60; }
bool IsYellow(Rgb c) { return c.r > 200 && c.g > 200 && c.b < 80; }
bool IsMagenta(Rgb c) { return c.r > 200 && c.g < 80 && c.b > 200; }
bool IsWhite(Rgb c) { return c.r > 200 && c.g > 200 && c.b > 200; }

// B's pixels along the middle row at a frame: the hole's width.
int HoleWidth(const Frames& f, size_t frame, bool (*b)(Rgb)) {
    int n = 0;
    for (int x = 0; x < kW; ++x) n += b(f.at(frame, x, kH / 2));
    return n;
}

// Whole edits, each checked as a viewer would: the colours of its clips in
// their ranges, the hole mid-way in each transition, the tones in their
// ranges and the crossfades in step with the picture.
TEST_F(Join, WholeEditsComeOutAsPlanned) {
    constexpr double kToneC = 2000;
    struct Look {
        size_t frame;
        int x, y;
        bool (*is)(Rgb);
    };
    struct Listen {
        double at, tone, other;  // the tone at least ten times the other
    };
    struct Case {
        const char* what;
        std::vector<std::string> args;  // clip names, then options
        int width, height;
        size_t frames;
        std::vector<Look> looks;
        std::vector<Listen> listens = {};
        std::function<void(const std::string& out, const Frames& f)> more = {};
    };
    const std::vector<Case> cases = {
        // 25 fps from the first; the 0.5 s transitions are 13 frames; red
        // 50 frames from 0, blue 38 from 37, green 50 from 62, the still 75
        // from 99.
        {"three clips and a still",
         {"red.mp4", "blue.mp4", "green.mp4", "portrait.jpg", "--duration", "0.5"},
         kW,
         kH,
         174,
         {{18, kW / 2, kH / 2, IsRed},
          {56, kW / 2, kH / 2, IsBlue},
          {87, kW / 2, kH / 2, IsGreen},
          {140, kW / 2, 8, IsYellow},
          {140, kW / 2, kH - 8, IsMagenta},
          {140, 4, kH / 2, IsBlack},
          // Mid-way in each transition: the next clip in the hole, this one around it.
          {43, kW / 2, kH / 2, IsBlue},
          {43, 1, 1, IsRed},
          {68, kW / 2, kH / 2, IsGreen},
          {68, 7, 1, IsBlue},
          {105, kW / 2, 26, IsYellow},
          {105, 1, 10, IsGreen}},
         {{0.7, kToneA, kToneB}, {2.24, kToneB, kToneA}, {3.5, kToneC, kToneB}},
         [](const std::string& out, const Frames&) {
             const Sound s(out);
             EXPECT_NEAR(s.seconds(), 174 / 25.0, 0.05);
             // Equal power mid-way in the first transition, 1.74 s.
             EXPECT_NEAR(s.Tone(kToneA, 1.74) / s.Tone(kToneB, 1.74), 1.0, 0.35);
             EXPECT_GT(s.Tone(kToneA, 1.6), s.Tone(kToneB, 1.6));
             EXPECT_LT(s.Tone(kToneA, 1.88), s.Tone(kToneB, 1.88));
             // Mid-way in the second, 2.74 s; the still is silent.
             EXPECT_NEAR(s.Tone(kToneB, 2.74) / s.Tone(kToneC, 2.74), 1.0, 0.35);
             EXPECT_LT(s.Tone(kToneC, 5.5), 0.001);
         }},
        {"a hard cut",
         {"red.mp4", "blue.mp4", "--duration", "0"},
         kW,
         kH,
         50 + 38,
         {{49, kW / 2, kH / 2, IsRed}, {49, 1, 1, IsRed}, {50, kW / 2, kH / 2, IsBlue}},
         {{1.9, kToneA, kToneB}, {2.1, kToneB, kToneA}}},
        {"easing: ease-in opens the hole slower",
         {"red.mp4", "blue.mp4", "--ease", "ease-in"},
         kW,
         kH,
         63,
         {},
         {},
         [this](const std::string& out, const Frames& f) {
             const std::string linear = out_ / "linear.mp4";
             ASSERT_EQ(JoinRun({Clip("red.mp4"), Clip("blue.mp4"), "--output", linear}).exit_code,
                       0);
             const Frames g(linear);
             // A quarter into the 25 frames from 25.
             const int eased = HoleWidth(f, 31, IsBlue), plain = HoleWidth(g, 31, IsBlue);
             EXPECT_GT(plain, 0);
             EXPECT_LT(eased, plain);
             EXPECT_GT(HoleWidth(f, 45, IsBlue), HoleWidth(f, 31, IsBlue));
             (void)out;
         }},
        {"a clip filmed on its side, upright",
         {"turned.mp4", "blue.mp4"},
         64,
         96,
         38,
         {{5, 10, 48, IsRed}, {5, 54, 48, IsBlue}}},
        // 25 fps from red: the 1.97 s of the variable-rate clip are 49 frames from 37.
        {"a variable-rate clip",
         {"red.mp4", "vfr.mp4", "--duration", "0.5"},
         kW,
         kH,
         37 + 49,
         {{55, kW / 2, kH / 2, IsWhite}, {77, kW / 2, kH / 2, IsBlack}}},
        {"a clip with no sound",
         {"mute.mp4", "red.mp4"},
         80,
         60,
         15 + 60,
         {{5, 40, 30, IsBlue}, {70, 40, 30, IsRed}},
         {},
         [](const std::string& out, const Frames&) {
             const Sound s(out);
             EXPECT_LT(s.Tone(kToneA, 0.2), 0.001);
             EXPECT_GT(s.Tone(kToneA, 2.0), 0.03);
         }},
        // Red from its 0.52 s for 37 frames, the still 25 from 27 after a
        // reversed 10-frame transition, then a cut to 30 frames of blue.
        {"an edit file with trims and per-transition settings",
         {"--edit", "@edit.json"},
         kW,
         kH,
         27 + 25 + 30,
         {{10, kW / 2, kH / 2, IsRed},
          {32, kW / 2, kH / 2, IsRed},  // a shrinking disc of red
          {45, kW / 2, 8, IsYellow},
          {51, kW / 2, kH - 8, IsMagenta},
          {52, kW / 2, kH / 2, IsBlue},
          {52, 1, 1, IsBlack}},
         {{0.5, kToneA, kToneB}, {2.5, kToneB, kToneA}},
         [](const std::string& out, const Frames&) {
             EXPECT_LT(Sound(out).Tone(kToneA, 1.8), 0.001);  // the still
         }},
        {"stills alone at the size and rate given",
         {"portrait.jpg", "portrait.jpg", "--still", "1", "--duration", "0.5", "--size", "64x36",
          "--fps", "10"},
         64,
         36,
         15,
         {{2, 32, 4, IsYellow}, {2, 32, 32, IsMagenta}, {2, 2, 18, IsBlack}},
         {},
         [](const std::string& out, const Frames&) { EXPECT_FALSE(ProbeClip(out).has_audio); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> args;
        bool options = false;
        for (const std::string& a : c.args) {
            options = options || a.rfind("--", 0) == 0;
            args.push_back(a[0] == '@' ? Clip(a.substr(1)) : options ? a : Clip(a));
        }
        const std::string out = out_ / "edit.mp4";
        args.insert(args.end(), {"--output", out});
        const RunResult r = JoinRun(args);
        ASSERT_EQ(r.exit_code, 0) << r.err;
        const ClipInfo info = ProbeClip(out);
        EXPECT_EQ(info.width, c.width);
        EXPECT_EQ(info.height, c.height);
        const Frames f(out, c.width, c.height);
        ASSERT_EQ(f.count(), c.frames);
        for (const Look& l : c.looks) {
            const Rgb px = f.at(l.frame, l.x, l.y);
            EXPECT_TRUE(l.is(px)) << "frame " << l.frame << " at " << l.x << "," << l.y << ": "
                                  << px.r << " " << px.g << " " << px.b;
        }
        if (!c.listens.empty()) {
            const Sound s(out);
            for (const Listen& l : c.listens) {
                EXPECT_GT(s.Tone(l.tone, l.at), 10 * s.Tone(l.other, l.at))
                    << l.tone << " at " << l.at;
            }
        }
        if (c.more) c.more(out, f);
        std::filesystem::remove(out);
    }
}

// The mean RGB of a frame's middle as ffmpeg decodes the file by its tags.
Rgb MiddleOf(const std::string& path, double at) {
    const std::string raw =
        RunForOutput({"ffmpeg", "-v", "error", "-ss", FormatSeconds(at), "-i", path, "-frames:v",
                      "1", "-vf", "crop=iw/4:ih/4,format=rgb24", "-f", "rawvideo", "pipe:1"});
    long sum[3] = {0, 0, 0};
    for (size_t i = 0; i + 2 < raw.size(); i += 3) {
        for (int c = 0; c < 3; ++c) sum[c] += static_cast<unsigned char>(raw[i + c]);
    }
    const long n = static_cast<long>(raw.size() / 3);
    return {static_cast<int>(sum[0] / n), static_cast<int>(sum[1] / n),
            static_cast<int>(sum[2] / n)};
}

std::string ColourTags(const std::string& path) {
    return RunForOutput({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                         "stream=color_space,color_primaries,color_transfer,color_range", "-of",
                         "csv=p=0", path});
}

// A second of one colour (and size), its YUV made with `matrix` and
// described as `space` throughout, at TV range.
void MakeDescribedClip(const std::string& path, const std::string& colour,
                       const std::string& matrix, const std::string& space) {
    const std::string source = "color=c=" + colour + ":d=1";
    const std::string yuv = "scale=out_color_matrix=" + matrix + ":out_range=tv,format=yuv420p";
    RunForOutput({"ffmpeg",    "-v",          "error",   "-f",
                  "lavfi",     "-i",          source,    "-vf",
                  yuv,         "-colorspace", space,     "-color_primaries",
                  space,       "-color_trc",  space,     "-color_range",
                  "tv",        "-c:v",        "libx264", "-preset",
                  "ultrafast", path});
}

// A BT.709 HD clip and a BT.601 SD clip: the output states the first's
// description, each clip decoded by its own and encoded by the output's.
TEST_F(Join, ColoursAreDescribedAndKept) {
    TempDir dir;
    const std::string hd = dir / "hd.mp4", sd = dir / "sd.mp4";
    MakeDescribedClip(hd, "0x00FFFF:s=1280x720", "bt709", "bt709");
    MakeDescribedClip(sd, "0xFF8000:s=640x480", "bt601", "smpte170m");
    const std::string out = out_ / "colours.mp4";
    const RunResult r = JoinRun(
        {hd, sd, "--output", out, "--duration", "0.2", "--preset", "ultrafast", "--crf", "12"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(ColourTags(out), "tv,bt709,bt709,bt709\n");
    const std::pair<Rgb, Rgb> pairs[] = {{MiddleOf(hd, 0.2), MiddleOf(out, 0.2)},
                                         {MiddleOf(sd, 0.5), MiddleOf(out, 1.5)}};
    for (const auto& [source, joined] : pairs) {
        EXPECT_NEAR(joined.r, source.r, 3);
        EXPECT_NEAR(joined.g, source.g, 3);
        EXPECT_NEAR(joined.b, source.b, 3);
    }
    // The other way round the output is BT.601's, the HD clip converted into it.
    const std::string sd_first = out_ / "sd-first.mp4";
    ASSERT_EQ(JoinRun({sd, hd, "--output", sd_first, "--duration", "0.2", "--crf", "12"}).exit_code,
              0);
    EXPECT_EQ(ColourTags(sd_first), "tv,smpte170m,smpte170m,smpte170m\n");
    const Rgb cyan = MiddleOf(hd, 0.2), converted = MiddleOf(sd_first, 1.5);
    EXPECT_NEAR(converted.r, cyan.r, 3);
    EXPECT_NEAR(converted.g, cyan.g, 3);
    EXPECT_NEAR(converted.b, cyan.b, 3);
    // sequence describes its sRGB frames as BT.709, in each YUV format.
    for (const char* name : {"seq.mp4", "seq.webm", "seq.mov"}) {
        const std::string seq = out_ / name;
        const RunResult s =
            RunTool({"sequence", "--size", "64x36", "--frames", "2", "--output", seq});
        ASSERT_EQ(s.exit_code, 0) << s.err;
        EXPECT_EQ(ColourTags(seq), "tv,bt709,bt709,bt709\n") << name;
    }
    // A lower CRF keeps more.
    std::filesystem::remove(out);
    const std::string coarse = out_ / "coarse.mp4";
    ASSERT_EQ(JoinRun({Clip("a.mkv"), Clip("b.mkv"), "--output", coarse, "--crf", "45"}).exit_code,
              0);
    ASSERT_EQ(JoinRun({Clip("a.mkv"), Clip("b.mkv"), "--output", out, "--crf", "5"}).exit_code, 0);
    EXPECT_LT(std::filesystem::file_size(coarse), std::filesystem::file_size(out));
}

// Twenty clips, each its own tone: at each transition's middle both tones
// sound equally, and between transitions each alone, as over two clips.
// With fewer files open than clips: only the sounds of one crossfade are
// decoded at a time.
TEST_F(Join, TwentyClipsKeepTheSoundInStepWithFewFilesOpen) {
    TempDir dir;
    std::vector<std::string> args;
    for (int k = 0; k < 20; ++k) {
        std::string name = "c";
        name += std::to_string(k);
        const std::string clip = dir / (name + ".mp4");
        std::string picture = k % 2 ? "color=c=blue" : "color=c=red";
        picture += ":s=64x48:r=25:d=1";
        std::string sound = "sine=f=";
        sound += std::to_string(300 + 100 * k);
        sound += k % 3 ? ":sample_rate=48000:d=1" : ":sample_rate=44100:d=1";
        RunForOutput({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", picture, "-f", "lavfi", "-i",
                      sound, "-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac", clip});
        args.push_back(clip);
    }
    const std::string out = out_ / "twenty.mp4";
    args.insert(args.begin(), "join");
    args.insert(args.end(), {"--output", out, "--duration", "0.4"});
    // The tool inherits what this process holds open; it needs about 13
    // more, where one ffmpeg reading every clip's sound needs over 20.
    const int open =
        static_cast<int>(std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                                       std::filesystem::directory_iterator()));
    const RunResult r = RunTool(
        args, {}, {"/usr/bin/prlimit", "--nofile=" + std::to_string(open + 15), DRAVELIN_TOOL});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // 25 frames each, transitions of 10: clip k from frame 15 k.
    const Sound s(out);
    EXPECT_NEAR(s.seconds(), (15 * 19 + 25) / 25.0, 0.05);
    auto tone = [](int k) { return 300.0 + 100 * k; };
    for (int k = 0; k < 20; ++k) {
        SCOPED_TRACE(k);
        const double alone = (15 * k + (k == 0 ? 5 : 12.5)) / 25.0;
        if (k > 0) {
            EXPECT_GT(s.Tone(tone(k), alone), 5 * s.Tone(tone(k - 1), alone));
        }
        if (k < 19) {
            EXPECT_GT(s.Tone(tone(k), alone), 5 * s.Tone(tone(k + 1), alone));
        }
        if (k == 19) continue;
        const double mid = (15 * k + 20) / 25.0;
        EXPECT_NEAR(s.Tone(tone(k), mid) / s.Tone(tone(k + 1), mid), 1.0, 0.35);
    }
}

TEST_F(Join, DryRunPrintsThePlanAndWritesNothing) {
    const std::string out = out_ / "edit.mp4";
    const RunResult r = JoinRun({Clip("red.mp4"), Clip("blue.mp4"), Clip("green.mp4"),
                                 Clip("portrait.jpg"), "--duration", "0.5", "--output", out,
                                 "--dry-run", "--reverse", "--copy", "never"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::string c1 = "clip 1 (" + Clip("red.mp4") + ")";
    const std::string c2 = "clip 2 (" + Clip("blue.mp4") + ")";
    const std::string c3 = "clip 3 (" + Clip("green.mp4") + ")";
    const std::string c4 = "clip 4 (" + Clip("portrait.jpg") + ")";
    EXPECT_EQ(r.out,
              "      from         to  what\n"
              "     0.000      1.480  " +
                  c1 +
                  "  0.000..1.480 s\n"
                  "     1.480      2.000  transition 0.520 s, linear, reverse, quality high\n"
                  "     2.000      2.480  " +
                  c2 +
                  "  0.520..1.000 s\n"
                  "     2.480      3.000  transition 0.520 s, linear, reverse, quality high\n"
                  "     3.000      3.960  " +
                  c3 +
                  "  0.520..1.480 s\n"
                  "     3.960      4.480  transition 0.520 s, linear, reverse, quality high\n"
                  "     4.480      6.960  " +
                  c4 +
                  "  still\n"
                  "total 6.960 s: 174 frames at 25 fps\n"
                  "colour: SDR; primaries smpte170m, transfer smpte170m, matrix smpte170m, "
                  "limited range; 8 bits\n"
                  "video: every frame encoded\n"
                  "output " +
                  out + ": h264 96x64 at 25 fps, sound 48000 Hz stereo, equal-power crossfades\n");
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(out_.Names().empty());
    // Stills alone: 1920x1080 at 30 fps unless told.
    const RunResult stills = JoinRun({Clip("portrait.jpg"), Clip("portrait.jpg"), "--dry-run"});
    ASSERT_EQ(stills.exit_code, 0) << stills.err;
    EXPECT_NE(stills.out.find("total 5.000 s: 150 frames at 30 fps\n"), std::string::npos)
        << stills.out;
}

TEST_F(Join, ClipsOfEveryKindJoinEitherWay) {
    struct Case {
        std::string a, b;
        size_t frames;   // A's 2 s less the 1 s transition, then B's 1.5 s (38)
        double tone_at;  // where A's tone is alone
    };
    const Case cases[] = {
        {Clip("cam.avi"), Clip("blue.mp4"), 25u + 38u, 0.5},
        {Clip("blue.mp4"), Clip("cam.avi"), 15u + 60u, -1},
        // The picture's first frame shows while the sound starts alone.
        {Clip("late.mp4"), Clip("blue.mp4"), 25u + 38u, 0.25},
        {Clip("red.mp4"), Clip("late.mp4"), 25u + 50u, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.a + " " + c.b);
        const std::string out = out_ / "o.mp4";
        const RunResult r = JoinRun({c.a, c.b, "--output", out});
        ASSERT_EQ(r.exit_code, 0) << r.err;
        const ClipInfo a = ProbeClip(c.a);
        const Frames f(out, a.width, a.height);
        EXPECT_EQ(f.count(), c.frames);
        EXPECT_TRUE(ProbeClip(out).has_audio);
        const Sound s(out);
        EXPECT_NEAR(s.seconds(), static_cast<double>(c.frames) / a.rate.value(), 0.05);
        if (c.tone_at >= 0) {
            EXPECT_GT(s.Tone(kToneA, c.tone_at), 10 * s.Tone(kToneB, c.tone_at));
            // Both tones in the transition, in step with the picture.
            EXPECT_NEAR(s.Tone(kToneA, 1.5) / s.Tone(kToneB, 1.5), 1.0, 0.35);
        }
        std::filesystem::remove(out);
    }
}

// VP9 and ProRes code any size; H.264's 4:2:0 only even ones.
TEST_F(Join, OddSizesAreKeptWhereTheCodecCan) {
    const std::pair<const char*, int> cases[] = {{"o.webm", 97}, {"o.mov", 97}, {"o.mp4", 98}};
    for (const auto& [name, width] : cases) {
        const std::string out = out_ / name;
        const RunResult r =
            JoinRun({Clip("odd.mkv"), Clip("blue.mp4"), "--output", out, "--duration", "0.5"});
        ASSERT_EQ(r.exit_code, 0) << r.err;
        const ClipInfo info = ProbeClip(out);
        EXPECT_EQ(info.width, width) << name;
        EXPECT_EQ(info.height, width - 32) << name;
    }
}

TEST_F(Join, OneSidedSoundIsKeptAndNoneGivesNoSoundStream) {
    const std::string one = out_ / "one.mp4";
    RunResult r = JoinRun({Clip("red.mp4"), Clip("mute.mp4"), "--output", one});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const ClipInfo info = ProbeClip(one);
    EXPECT_TRUE(info.has_audio);
    const Sound s(one);
    EXPECT_NEAR(s.seconds(), 63 / 25.0, 0.05);
    EXPECT_GT(s.Tone(kToneA, 0.5), 0.03);   // the sine's 1/8, halved by the measure
    EXPECT_LT(s.Tone(kToneA, 2.3), 0.001);  // B's part is silent

    const std::string none = out_ / "none.mp4";
    r = JoinRun({Clip("mute.mp4"), Clip("mute.mp4"), "--output", none, "--duration", "0.5"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_FALSE(ProbeClip(none).has_audio);
    // B retimed to A's own rate: 30 fps.
    EXPECT_EQ(ProbeClip(none).rate, (Ratio{30, 1}));
    EXPECT_EQ(Frames(none, 80, 60).count(), 30u + 45u);
}

uint64_t Fnv1a(const std::string& bytes) {
    uint64_t h = 0xCBF29CE484222325ull;
    for (const char c : bytes) h = (h ^ static_cast<unsigned char>(c)) * 0x100000001B3ull;
    return h;
}

// A two-clip join hands the encoder these frames, whatever else changes
// around it (the sound, the stream's description).
TEST_F(Join, TwoClipsHandTheEncoderTheSameFrames) {
    struct Case {
        std::vector<std::string> args;  // after A, B and --output
        const char* output;
        uint64_t hash;
    };
    // clang-format off
    const Case cases[] = {
        {{}, "o.mp4", 0x5f3243465126c05b},
        {{"--reverse", "--offset", "0.4", "--duration", "0.8", "--center", "30%,60%"}, "o.mov", 0xd39fe867003bab6b},
        {{"--depth", "16", "--quality", "low"}, "o.mov", 0x6b3a53ca13be9c95},
        {{"--duration", "0.5"}, "o.webm", 0x9e6b34aa2356407d},
    };
    // clang-format on
    for (const Case& c : cases) {
        const std::string out = out_ / c.output;
        std::vector<std::string> args = {Clip("a.mkv"), Clip("b.mkv"), "--output", out};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.insert(args.begin(), "join");
        const RunResult r = RunTool(
            args, {"PATH=" DRAVELIN_FAKE_FFMPEG_DIR ":/usr/bin:/bin", "FAKE_FFMPEG=encoder"});
        ASSERT_EQ(r.exit_code, 0) << r.err;
        std::ifstream in(out, std::ios::binary);
        const std::string frames((std::istreambuf_iterator<char>(in)), {});
        EXPECT_EQ(Fnv1a(frames), c.hash)
            << c.output << " " << testing::PrintToString(c.args) << ": 0x" << std::hex
            << Fnv1a(frames) << " over " << std::dec << frames.size() << " bytes";
        std::filesystem::remove(out);
    }
}

// What join must refuse, made in `fake`: files that are no clip or a broken
// one, an ffmpeg that fails midway, the clips of `clips` under other names
// (for an output that is an input), and edit files that are wrong or too big.
struct BadInputs {
    std::string corrupt, failing_path, truncated, keyed, linked, hard, dotted, bad_json,
        trims_still, long_trim, broken, many, huge;
};

BadInputs MakeBadInputs(const TempDir& fake, const std::filesystem::path& clips) {
    BadInputs b;
    b.corrupt = fake / "corrupt.mp4";
    { std::ofstream(b.corrupt) << "this is not a video"; }
    // An ffmpeg that stops after a few frames and fails.
    const std::string script = fake / "ffmpeg";
    {
        std::ofstream(script) << "#!/bin/sh\n"
                              << FindProgram("ffmpeg") << " \"$@\" | head -c 60000\nexit 1\n";
    }
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    b.failing_path = "PATH=" + fake.path().string() + ":" + std::getenv("PATH");
    // Its header says 4 s; half its bytes hold half of that.
    const std::string whole = fake / "whole.mp4";
    b.truncated = fake / "truncated.mp4";
    RunForOutput({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc2=s=96x64:r=25:d=4", "-c:v",
                  "libx264", "-movflags", "+faststart", whole});
    std::filesystem::copy_file(whole, b.truncated);
    b.keyed = fake / "keyed.mp4";  // a keyframe a second: copied
    RunForOutput({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc2=s=96x64:r=25:d=4", "-c:v",
                  "libx264", "-g", "25", b.keyed});
    std::filesystem::resize_file(b.truncated, std::filesystem::file_size(whole) / 2);
    // The output named as one of the inputs, in other words.
    b.linked = fake / "linked.mp4";
    b.hard = fake / "hard.mp4";
    std::filesystem::create_symlink(clips / "red.mp4", b.linked);
    std::filesystem::create_hard_link(clips / "blue.mp4", b.hard);
    b.dotted = clips.string() + "/./red.mp4";
    b.bad_json = fake / "bad.json";
    b.trims_still = fake / "still.json";
    b.long_trim = fake / "long.json";
    std::ofstream(b.bad_json)
        << "{\"clips\": [\n  {\"file\": \"a.mp4\"},\n  {\"file\" \"b.mp4\"}]}";
    std::ofstream(b.trims_still) << R"({"clips": [{"file": ")" << (clips / "portrait.jpg").string()
                                 << R"(", "in": 1}, {"file": ")" << (clips / "red.mp4").string()
                                 << R"("}]})";
    std::ofstream(b.long_trim) << R"({"clips": [{"file": ")" << (clips / "red.mp4").string()
                               << R"(", "out": 9}, {"file": ")" << (clips / "blue.mp4").string()
                               << R"("}]})";
    // A picture OpenImageIO cannot read.
    b.broken = fake / "broken.png";
    { std::ofstream(b.broken) << "\x89PNG\r\n\x1a\nnot really"; }
    b.many = fake / "many.json";
    {
        std::ofstream edit(b.many);
        edit << R"({"clips": [)";
        for (int k = 0; k < 10001; ++k) edit << (k ? "," : "") << R"({"file": "a.mp4"})";
        edit << "]}";
    }
    b.huge = fake / "huge.json";
    std::ofstream(b.huge) << std::string(17 << 20, ' ');
    return b;
}

TEST_F(Join, BadInputFailsWithOneLineAndLeavesNothing) {
    TempDir fake;
    const auto [corrupt, failing_path, truncated, keyed, linked, hard, dotted, bad_json,
                trims_still, long_trim, broken, many, huge] = MakeBadInputs(fake, clips_->path());
    const std::string a = Data("a.mp4");

    struct Case {
        std::vector<std::string> args;  // after A and B unless A is given
        std::string message;
        int exit_code;
        std::vector<std::string> env = {};
    };
    const std::string red = Clip("red.mp4"), blue = Clip("blue.mp4");
    const std::string out = out_ / "out.mp4";
    std::vector<std::string> too_many(10001, red);
    too_many.insert(too_many.end(), {"--output", out});
    const Case cases[] = {
        {{red, fake / "missing.mp4", "--output", out}, "missing.mp4 does not exist", 1},
        {{corrupt, blue, "--output", out}, "cannot read " + corrupt, 1},
        {{red, Clip("tone.wav"), "--output", out}, "tone.wav has no video stream", 1},
        {{red, blue, "--output", out, "--duration", "-1"}, "--duration: -1 is less than 0", 2},
        {{red, blue, "--output", out, "--duration", "2.5"}, "longer than A", 2},
        {{red, blue, "--output", out, "--duration", "1.6"}, "longer than B", 2},
        {{red, blue, "--output", out, "--offset", "-0.5"}, "before the start of A", 2},
        {{red, blue, "--output", out, "--offset", "1.5"}, "ends after A", 2},
        {{red, blue, "--output", out_ / "out.xyz"}, "join writes a video", 2},
        {{red, blue, "--output", out_ / "no/out.mp4"}, "output folder", 1},
        {{red, "--output", out}, "takes two clips or more, not 1", 2},
        {{red, blue, red, "--output", out, "--offset", "0.5"}, "--offset is for two clips", 2},
        {{red, blue, red, "--output", out, "--duration", "0.8"},
         "clip 2 (" + blue +
             ", 1.52 s) is 0.08 s too short for its two transitions (0.8 s and 0.8 s)",
         2},
        {{red, broken, "--output", out}, "cannot read " + broken, 1},
        {{red, fake.path().string(), "--output", out}, "is a folder", 1},
        {{red, "/dev/null", "--output", out}, "/dev/null is not a regular file", 1},
        {{red, blue, "--output", out, "--still", "0"}, "--still: 0 is not more than 0", 2},
        {{red, blue, "--output", out, "--ease", "slow"}, "--ease: 'slow' is not linear", 2},
        {{red, blue, "--output", out, "--audio-curve", "cubic"}, "is not equal-power or linear", 2},
        {{red, blue, "--output", out, "--fps", "0"}, "--fps: 0 is outside", 2},
        {{red, blue, "--output", out, "--size", "0x10"}, "--size", 2},
        {{red, blue, "--output", out, "--crf", "64"}, "--crf: 64 is outside 0..63", 2},
        {{red, blue, "--output", out, "--crf", "52"}, "--crf 52 is above x264's 51", 2},
        {{red, blue, "--output", out_ / "o.mov", "--codec", "prores", "--crf", "20"},
         "--crf is for H.264, HEVC and VP9, not .mov in prores",
         2},
        {{red, blue, "--output", out_ / "o.webm", "--preset", "fast"}, "--preset is for x264", 2},
        {{red, blue, "--output", out_ / "o.webm", "--codec", "hevc"},
         "--codec hevc: a .webm output cannot hold it",
         2},
        {{red, blue, "--output", out, "--codec", "av1"}, "--codec: 'av1' is not one of", 2},
        {{red, blue, "--output", out, "--preset", "quick"}, "--preset: 'quick' is not", 2},
        {{red, blue, "--output", out, "--bitrate", "fast"}, "--bitrate: 'fast' is not", 2},
        {{red, blue, "--output", out, "--bitrate", "4M", "--crf", "20"}, "give one", 2},
        {{"--edit", bad_json, "--output", out}, bad_json + ":3:", 2},
        {{"--edit", trims_still, "--output", out}, "a still takes \"length\"", 2},
        {{"--edit", long_trim, "--output", out}, "\"out\" 9 s is outside it (0..2 s)", 2},
        {{"--edit", Clip("edit.json"), "--output", out, "--offset", "1"}, "--offset is for two", 2},
        {{"--edit", Clip("edit.json"), red, "--output", out}, "not both", 2},
        {{"--edit", fake / "none.json", "--output", out}, "none.json does not exist", 1},
        {{red, blue, Clip("green.mp4"), "--output", Clip("green.mp4")}, "is the input", 2},
        {{red, blue, "--output", out, "--depth", "float"}, "join renders at 8 or 16 bits", 2},
        {{red, blue, "--output", out}, "ffmpeg is not installed", 1, {"PATH=/nonexistent"}},
        {{red, blue, "--output", out}, "ffmpeg failed", 1, {failing_path}},
        // Copied, with the stretch around the transition failing while the
        // copy waits for it.
        {{keyed, keyed, "--output", out}, "ffmpeg failed", 1, {failing_path}},
        {{red, truncated, "--output", out}, "truncated.mp4: it ends after", 1},
        {{red, blue, "--output", red}, "is the input", 2},
        {{red, blue, "--output", blue}, "is the input", 2},
        {{red, blue, "--output", dotted}, "is the input", 2},
        {{red, blue, "--output", linked}, "is the input", 2},
        {{red, blue, "--output", hard}, "is the input", 2},
        {{red, blue, "--output", out, "--duration", "1e19"}, "longer than A", 2},
        {{a, Data("hevc-timescale-1.mp4"), "--output", out},
         "hevc-timescale-1.mp4: its header is damaged: a time base of 1/1 s cannot tell its 50 "
         "frames in 2 s apart",
         1},
        {{a, Data("stsc-damaged.mp4"), "--output", out},
         "stsc-damaged.mp4: ffmpeg failed: Error while decoding stream",
         1},
        {{a, a, "--output", out, "--size", "8192x8192", "--memory-limit", "256M"},
         "the output's frames: a 8192x8192 picture needs about 4.0 GB, more than the memory limit",
         1},
        {{a, a, "--output", out, "--size", "16384x16384", "--memory-limit", "1T"},
         "the output's frames: ffmpeg takes no frame as large as 16384x16384",
         1},
        {{red, blue, "--dry-run", "--center", "1e308,0"}, "--center: 1e+308 is outside", 2},
        {{red, blue, "--dry-run", "--output", red}, "is the input", 2},
        {{red, blue, "--output", "/proc/o.mp4"}, "cannot write /proc/o.mp4: No such file", 1},
        {{red, blue, "--dry-run", "--output", out, "--crf", "52"}, "--crf 52 is above x264's", 2},
        {{"--edit", Data("big_1e308.json"), "--output", out}, "\"in\" 1e+308 is not 0 or more", 2},
        {{"--edit", Data("big_1e309.json"), "--output", out},
         "big_1e309.json:1:32: not JSON: a number too large for a double",
         2},
        {{"--edit", Data("nul_path.json"), "--output", out},
         "clip 1: \"file\" holds a NUL character",
         2},
        {{"--edit", Data("ansi_key.json"), "--output", out},
         R"(unknown key "\x1b[31mRED\x1b]0;pwned\x07\nsecond line\r")",
         2},
        {{"--edit", Data("ansi_path.json"), "--output", out},
         R"(/\x1b[2J\nnope\r.mp4 does not exist)",
         1},
        {{"--edit", Data("newline_ease.json"), "--output", out},
         R"("ease": 'x\ny\x1b[31m' is not linear)",
         2},
        {{"--edit", many, "--output", out}, "10001 clips are more than a join takes, 10000", 2},
        {too_many, "dravelin join: 10001 clips are more than a join takes", 2},
        {{"--edit", huge, "--output", out}, "huge.json: 17825792 bytes are more than an edit", 2},
    };
    const auto red_bytes = std::filesystem::file_size(red);
    const auto blue_bytes = std::filesystem::file_size(blue);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        std::vector<std::string> args = c.args;
        args.insert(args.begin(), "join");
        const RunResult r = RunTool(args, c.env);
        EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
        EXPECT_EQ(r.err.rfind("dravelin: ", 0), 0u) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_LT(r.err.size(), 400u) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_TRUE(out_.Names().empty());
    }
    EXPECT_EQ(std::filesystem::file_size(red), red_bytes);
    EXPECT_EQ(std::filesystem::file_size(blue), blue_bytes);
}

// A crossfade within eight AAC packets of the start has fewer to encode ahead
// of it: the copied sound is then as the one encoded whole.
TEST_F(Join, EarlyCrossfadesCopyTheirSound) {
    const std::string a = Data("a.mp4"), b = Clip("keyed-b.mp4");
    const std::string edit = out_ / "early.json";
    std::ofstream(edit) << R"({"clips": [{"file": ")" << a << R"(", "out": 1.1}, {"file": ")" << b
                        << R"("}]})";
    const std::vector<std::string> cases[] = {
        {a, b, "--offset", "0"},
        {a, b, "--offset", "0.08"},
        {a, b, "--offset", "0.16"},
        {"--edit", edit},
    };
    for (const std::vector<std::string>& c : cases) {
        SCOPED_TRACE(c.back());
        std::vector<std::string> args = c;
        args.insert(args.end(), {"--output", out_ / "copied.mp4"});
        std::vector<std::string> plan = args;
        plan.push_back("--dry-run");
        EXPECT_NE(JoinRun(plan).out.find("sound: copied outside the crossfades"),
                  std::string::npos);
        const RunResult copied = JoinRun(args);
        ASSERT_EQ(copied.exit_code, 0) << copied.err;
        args.back() = out_ / "encoded.mp4";
        args.insert(args.end(), {"--copy", "never"});
        ASSERT_EQ(JoinRun(args).exit_code, 0);
        const Sound s(out_ / "copied.mp4"), whole(out_ / "encoded.mp4");
        EXPECT_NEAR(s.seconds(), whole.seconds(), 0.03);
        for (double t = 0.05; t < whole.seconds() - 0.1; t += 0.1) {
            for (const double tone : {kToneA, kToneB}) {
                EXPECT_NEAR(s.Tone(tone, t), whole.Tone(tone, t), 0.005) << tone << " Hz at " << t;
            }
        }
        std::filesystem::remove(out_ / "copied.mp4");
        std::filesystem::remove(out_ / "encoded.mp4");
    }
}

// Each file an edit names many times is probed once: an ffprobe that counts
// its runs stands in for the real one, and 200 clips of one file cost it
// what two do.
TEST_F(Join, AFileNamedByManyClipsIsProbedOnce) {
    TempDir bin;
    const std::string log = bin / "runs";
    {
        std::ofstream(bin / "ffprobe") << "#!/bin/sh\necho run >>" << log << "\nexec "
                                       << FindProgram("ffprobe") << " \"$@\"\n";
    }
    std::filesystem::permissions(bin / "ffprobe", std::filesystem::perms::owner_all);
    const auto probes_for = [&](int clips) {
        const std::string edit = out_ / "many.json";
        {
            std::ofstream file(edit);
            file << R"({"clips": [)";
            for (int k = 0; k < clips; ++k)
                file << (k ? "," : "") << R"({"file": ")" << Data("a.mp4") << R"("})";
            file << "]}";
        }
        std::filesystem::remove(log);
        const RunResult r = RunTool({"join", "--edit", edit, "--duration", "0.5", "--dry-run"},
                                    {"PATH=" + bin.path().string() + ":" + std::getenv("PATH")});
        EXPECT_EQ(r.exit_code, 0) << r.err;
        std::ifstream runs(log);
        return std::make_pair(r.out, static_cast<int64_t>(std::count(
                                         std::istreambuf_iterator<char>(runs), {}, '\n')));
    };
    const int64_t two = probes_for(2).second;
    const auto [many_out, many] = probes_for(200);
    EXPECT_NE(many_out.find("total 296.520 s"), std::string::npos) << many_out;
    EXPECT_GE(two, 1);
    EXPECT_EQ(many, two);
}

// A copied .mp4 keeps its index at the start, in room that leaves little
// over; a fragmented clip is copied too.
TEST_F(Join, CopiedOutputsKeepTheirIndexFirstInLittleRoom) {
    const std::string out = out_ / "copied.mp4";
    ASSERT_EQ(JoinRun({Data("a.mp4"), Data("a.mp4"), "--output", out}).exit_code, 0);
    std::ifstream in(out, std::ios::binary);
    std::vector<std::string> order;
    uint64_t spare = 0;
    for (unsigned char head[8]; in.read(reinterpret_cast<char*>(head), 8);) {
        const uint64_t size = uint64_t{head[0]} << 24 | head[1] << 16 | head[2] << 8 | head[3];
        const std::string type(reinterpret_cast<char*>(head) + 4, 4);
        order.push_back(type);
        if (type == "free") spare += size;
        ASSERT_GE(size, 8u);
        in.seekg(static_cast<std::streamoff>(size - 8), std::ios::cur);
    }
    EXPECT_EQ(order, (std::vector<std::string>{"ftyp", "moov", "free", "free", "mdat"}));
    EXPECT_LT(spare, 128u << 10);

    const std::string fragmented = out_ / "fragmented.mp4";
    RunForOutput({"ffmpeg", "-v", "error", "-i", Data("a.mp4"), "-c", "copy", "-movflags",
                  "+frag_keyframe+empty_moov", fragmented});
    const RunResult plan =
        JoinRun({Data("a.mp4"), fragmented, "--output", out_ / "o.mp4", "--dry-run"});
    // A fragmented clip's packets are read as any other's.
    EXPECT_NE(plan.out.find("B: copied"), std::string::npos) << plan.out;
}

std::string Bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The stretches around a copied join's transitions are encoded under a rate
// cap: the same join made again is the same file.
TEST_F(Join, ACopiedJoinMadeAgainIsTheSameFile) {
    for (const char* codec : {"libx264", "libx265"}) {
        SCOPED_TRACE(codec);
        std::vector<std::string> clips;
        for (const char* source : {"testsrc2", "mandelbrot"}) {
            clips.push_back(out_ / (std::string(source) + "-" + codec + ".mp4"));
            RunForOutput({"ffmpeg", "-v", "error", "-f", "lavfi", "-i",
                          std::string(source) + "=s=640x360:r=25", "-t", "2", "-c:v", codec, "-g",
                          "12", "-pix_fmt", "yuv420p", "-x265-params", "log-level=error",
                          clips.back()});
        }
        std::vector<std::string> made;
        for (int run = 0; run < 3; ++run) {
            made.push_back(out_ / ("joined-" + std::to_string(run) + ".mp4"));
            const RunResult r = JoinRun({clips[0], clips[1], "--output", made.back()});
            ASSERT_EQ(r.exit_code, 0) << r.err;
        }
        const RunResult plan = JoinRun({clips[0], clips[1], "--output", made[0], "--dry-run"});
        EXPECT_NE(plan.out.find("B: copied"), std::string::npos) << plan.out;
        EXPECT_EQ(Bytes(made[1]), Bytes(made[0]));
        EXPECT_EQ(Bytes(made[2]), Bytes(made[0]));
    }
}

// The frames done by the last progress report in err, 0 before the first.
int FramesDone(const std::string& err) {
    static const std::regex report(R"(\] (\d+)/\d+ frames)");
    int done = 0;
    for (auto m = std::sregex_iterator(err.begin(), err.end(), report); m != std::sregex_iterator();
         ++m) {
        done = std::stoi((*m)[1]);
    }
    return done;
}

TEST_F(Join, AnInterruptedJoinLeavesNoFileBehind) {
    TempDir long_clips;
    const std::string clip = long_clips / "long.mp4";
    RunForOutput({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc2=s=320x180:r=25:d=40",
                  "-f", "lavfi", "-i", "sine=d=40", "-c:v", "libx264", "-preset", "ultrafast",
                  "-c:a", "aac", clip});
    for (const int sig : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(sig);
        ToolProcess run({"join", clip, clip, "--output", out_ / "long.mp4", "--progress"}, {}, {},
                        ToolProcess::Err::kHeld);
        // Under way: frames are rendered and written, and the output's
        // temporary file is there. Its stderr no longer read, the job halts
        // within a page of progress reports, a few dozen of its frames.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!(FramesDone(run.ReadErr()) > 0 && !out_.Names().empty()) &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ASSERT_GT(FramesDone(run.ReadErr()), 0) << run.ReadErr();
        ASSERT_FALSE(out_.Names().empty()) << "the join wrote nothing";
        run.Signal(sig);
        const RunResult r = run.Wait();
        EXPECT_EQ(r.exit_code, 128 + sig) << r.err;
        EXPECT_TRUE(out_.Names().empty()) << out_.Names().front();
    }
}

}  // namespace
}  // namespace dravelin::tool::test
