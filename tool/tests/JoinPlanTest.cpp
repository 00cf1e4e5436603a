/*
 * Checks the planning that joins clip A to clip B, without starting ffmpeg or opening a clip.
 * ParseProbe turns probe text into a ClipInfo; PlanTiming turns two of these and the wanted times
 * into frame counts at A's rate; SoundGraph turns the counts into sample positions, and FitInside
 * places one picture inside another. Here each step is fed literals or hand-built values, so a
 * failure points to one step. Refused input must arrive as a Failure, whose text is matched in
 * part. The tests change no common state and can run in any order.
 */
#include <gtest/gtest.h>

#include "tool/Failure.h"
#include "tool/JoinPlan.h"
#include "tool/Probe.h"

namespace dravelin::tool {
namespace {

// As ffprobe -of flat prints it for a clip with a cover picture first.
const char* kFlat =
    "streams.stream.0.codec_type=\"video\"\n"
    "streams.stream.0.width=600\n"
    "streams.stream.0.height=600\n"
    "streams.stream.0.r_frame_rate=\"90000/1\"\n"
    "streams.stream.0.disposition.attached_pic=1\n"
    "streams.stream.1.codec_type=\"video\"\n"
    "streams.stream.1.width=720\n"
    "streams.stream.1.height=576\n"
    "streams.stream.1.sample_aspect_ratio=\"16:15\"\n"
    "streams.stream.1.r_frame_rate=\"30000/1001\"\n"
    "streams.stream.1.avg_frame_rate=\"0/0\"\n"
    "streams.stream.1.duration=\"N/A\"\n"
    "streams.stream.1.disposition.attached_pic=0\n"
    "streams.stream.2.codec_type=\"audio\"\n"
    "streams.stream.2.sample_rate=\"48000\"\n"
    "streams.stream.2.channels=6\n"
    "streams.stream.2.channel_layout=\"5.1(side)\"\n"
    "format.duration=\"12.345000\"\n";

TEST(ParseProbe, TakesTheClipsPictureAndFirstSound) {
    const ClipInfo c = ParseProbe(kFlat, "a.mkv");
    // Stream 0 is a video stream too, 600x600, but is marked as an attached picture. Taking simply
    // the first video stream would give the cover's size and its rate of 90000/1.
    EXPECT_EQ(c.width, 720);
    EXPECT_EQ(c.height, 576);
    // The rate stays a fraction, as 29.97 would drift over a long clip. The extra parentheses keep
    // the macro from splitting its arguments at the comma inside the braces.
    EXPECT_EQ(c.rate, (Ratio{30000, 1001}));
    EXPECT_EQ(c.pixel_aspect, (Ratio{16, 15}));
    EXPECT_DOUBLE_EQ(c.seconds, 12.345);  // the stream's is unknown: the file's
    EXPECT_TRUE(c.has_audio);
    EXPECT_EQ(c.sample_rate, 48000);
    // The layout is passed on as text, qualifier included; a count of 6 channels alone would not
    // tell "5.1(side)" from "5.1".
    EXPECT_EQ(c.channel_layout, "5.1(side)");

    const ClipInfo silent = ParseProbe(
        "streams.stream.0.codec_type=\"video\"\nstreams.stream.0.width=8\n"
        "streams.stream.0.height=6\nstreams.stream.0.sample_aspect_ratio=\"0:1\"\n"
        "streams.stream.0.r_frame_rate=\"25/1\"\nstreams.stream.0.duration=\"2.000000\"\n"
        "format.duration=\"2.100000\"\n",
        "b.mp4");
    EXPECT_FALSE(silent.has_audio);
    EXPECT_EQ(silent.pixel_aspect, (Ratio{1, 1}));  // unknown: square
    // The picture's own length is preferred to the file's 2.1 s, which may include other streams.
    EXPECT_DOUBLE_EQ(silent.seconds, 2.0);

    // Filmed on its side: ffmpeg decodes it upright, so its frame is tall.
    for (const char* turn : {"side_data_list.side_data.0.rotation=-90", "tags.rotate=\"270\""}) {
        // The turn can be given as side data or as an older tag, and -90 and 270 degrees are the
        // same quarter turn. Both must swap width and height and also invert the pixel shape, 4:3
        // to 3:4, since the pixels turn with the picture.
        const ClipInfo upright = ParseProbe(
            std::string(
                "streams.stream.0.codec_type=\"video\"\nstreams.stream.0.width=1920\n"
                "streams.stream.0.height=1080\nstreams.stream.0.sample_aspect_ratio=\"4:3\"\n"
                "streams.stream.0.r_frame_rate=\"30/1\"\nstreams.stream.0.") +
                turn + "\nformat.duration=\"1.0\"\n",
            "phone.mp4");
        EXPECT_EQ(upright.width, 1080) << turn;
        EXPECT_EQ(upright.height, 1920) << turn;
        EXPECT_EQ(upright.pixel_aspect, (Ratio{3, 4})) << turn;
    }
}

TEST(ParseProbe, FailuresNameTheClip) {
    // Several rows sit right at a limit: 31536000 s is 365 * 86400, so a full year is already
    // refused; 768001 Hz is one too many; 1/1002 and 1001/1 fps lie just outside the range.
    // 4294967296 Hz is 2^32, which would wrap to 0 in 32 bits. 25000000001/1000000000 is about 25
    // fps, yet its numerator does not fit in 32 bits, so the parts need a check besides the value.
    const std::pair<const char*, const char*> bad[] = {
        {"streams.stream.0.codec_type=\"audio\"\nformat.duration=\"1.0\"\n", "no video stream"},
        {"streams.stream.0.codec_type=\"video\"\nstreams.stream.0.width=8\n"
         "streams.stream.0.height=8\nstreams.stream.0.r_frame_rate=\"0/0\"\n"
         "streams.stream.0.avg_frame_rate=\"0/0\"\nformat.duration=\"1.0\"\n",
         "no frame rate"},
        {"streams.stream.0.codec_type=\"video\"\nstreams.stream.0.width=8\n"
         "streams.stream.0.height=8\nstreams.stream.0.r_frame_rate=\"25/1\"\n",
         "no known length"},
        {"", "no video stream"},
        // What a crafted file may claim: one line naming the value.
        {"streams.stream.0.codec_type=\"video\"\nstreams.stream.0.width=8\n"
         "streams.stream.0.height=8\nstreams.stream.0.r_frame_rate=\"25/1\"\n"
         "streams.stream.0.duration=\"1e300\"\n",
         "duration of 1e300 s is not a time under a year"},
        {"streams.stream.0.codec_type=\"video\"\nstreams.stream.0.width=8\n"
         "streams.stream.0.height=8\nstreams.stream.0.r_frame_rate=\"25/1\"\n"
         "streams.stream.0.duration=\"31536000\"\n",
         "duration of 31536000 s is not a time under a year"},
        {"streams.stream.0.codec_type=\"video\"\nstreams.stream.0.width=8\n"
         "streams.stream.0.height=8\nstreams.stream.0.r_frame_rate=\"25/1\"\n"
         "streams.stream.0.duration=\"0\"\n",
         "length of 0 s"},
        {"streams.stream.0.codec_type=\"video\"\nstreams.stream.0.width=8\n"
         "streams.stream.0.height=8\nstreams.stream.0.r_frame_rate=\"25/1\"\n"
         "streams.stream.0.start_time=\"-4e9\"\nformat.duration=\"1.0\"\n",
         "start_time of -4e9 s"},
        {"streams.stream.0.codec_type=\"video\"\nstreams.stream.0.width=8\n"
         "streams.stream.0.height=8\nstreams.stream.0.r_frame_rate=\"1/1002\"\n"
         "format.duration=\"1.0\"\n",
         "frame rate 1/1002 is outside 1/1001..1000 fps"},
        {"streams.stream.0.codec_type=\"video\"\nstreams.stream.0.width=8\n"
         "streams.stream.0.height=8\nstreams.stream.0.r_frame_rate=\"1001/1\"\n"
         "streams.stream.0.avg_frame_rate=\"0/0\"\nformat.duration=\"1.0\"\n",
         "frame rate 1001/1 is outside"},
        // Within range, but parts the host's 32-bit time line cannot hold.
        {"streams.stream.0.codec_type=\"video\"\nstreams.stream.0.width=8\n"
         "streams.stream.0.height=8\nstreams.stream.0.r_frame_rate=\"25000000001/1000000000\"\n"
         "format.duration=\"1.0\"\n",
         "frame rate 25000000001/1000000000 is outside"},
        {"streams.stream.0.codec_type=\"video\"\nstreams.stream.0.width=8\n"
         "streams.stream.0.height=8\nstreams.stream.0.r_frame_rate=\"25/1\"\n"
         "streams.stream.1.codec_type=\"audio\"\nstreams.stream.1.sample_rate=\"4294967296\"\n"
         "format.duration=\"1.0\"\n",
         "sample rate 4294967296 Hz is above 768000 Hz"},
        {"streams.stream.0.codec_type=\"video\"\nstreams.stream.0.width=8\n"
         "streams.stream.0.height=8\nstreams.stream.0.r_frame_rate=\"25/1\"\n"
         "streams.stream.1.codec_type=\"audio\"\nstreams.stream.1.sample_rate=\"768001\"\n"
         "format.duration=\"1.0\"\n",
         "sample rate 768001 Hz"},
    };
    for (const auto& [flat, message] : bad) {
        try {
            ParseProbe(flat, "clip.mp4");
            ADD_FAILURE() << message;
        } catch (const Failure& f) {
            // The name matters because a join reads two clips, and the user must learn which one
            // is at fault.
            EXPECT_NE(std::string(f.what()).find("clip.mp4"), std::string::npos) << f.what();
            EXPECT_NE(std::string(f.what()).find(message), std::string::npos) << f.what();
        }
    }
}

// Makes a clip with a picture only, square pixels unless told otherwise. The sound fields keep
// their defaults, so a test about sound has to fill them in.
ClipInfo Clip(int32_t w, int32_t h, Ratio rate, double seconds, Ratio aspect = {1, 1}) {
    ClipInfo c;
    c.width = w;
    c.height = h;
    c.rate = rate;
    c.seconds = seconds;
    c.pixel_aspect = aspect;
    return c;
}

TEST(PlanTiming, FramesAtTheFirstClipsRate) {
    const ClipInfo a = Clip(96, 64, {25, 1}, 2.0);
    const ClipInfo b = Clip(80, 60, {30, 1}, 1.5);
    struct Case {
        std::optional<double> offset;
        double duration;
        int64_t offset_frames, duration_frames, total;
    };
    // A has 2.0 * 25 = 50 frames. Without an offset the transition ends with A, so one of 25
    // frames starts at 50 - 25 = 25; an offset of 0.4 s is frame 10. The total is the offset plus
    // all of B: 25 + 38 = 63 and 10 + 38 = 48.
    const Case cases[] = {
        {std::nullopt, 1.0, 25, 25, 63},  // ends with A; B is 37.5 frames at 25 fps
        {0.4, 1.0, 10, 25, 48},
    };
    for (const Case& c : cases) {
        const JoinTiming t = PlanTiming(a, b, c.offset, c.duration);
        EXPECT_EQ(t.offset, c.offset_frames);
        EXPECT_EQ(t.duration, c.duration_frames);
        // B is counted at A's 25 fps, not at its own 30: 1.5 * 25 = 37.5, rounded up to 38.
        EXPECT_EQ(t.b_frames, 38);
        EXPECT_EQ(t.total(), c.total);
    }
    // The whole of A as the transition: B starts with A.
    const JoinTiming whole = PlanTiming(a, Clip(80, 60, {30, 1}, 3.0), 0.0, 2.0);
    EXPECT_EQ(whole.offset, 0);
    // B's 3.0 s are 75 frames at A's rate, and with offset 0 nothing of A comes before them.
    EXPECT_EQ(whole.total(), 75);
    // NTSC rates stay exact.
    const JoinTiming ntsc = PlanTiming(Clip(8, 8, {30000, 1001}, 10.01), b, std::nullopt, 0.5);
    // 10.01 * 30000 / 1001 is exactly 300, and half a second is 14.985 frames, rounded to 15.
    // Going back, 300 * 1001 / 30000 gives 10.01 again.
    EXPECT_EQ(ntsc.a_frames, 300);
    EXPECT_EQ(ntsc.duration, 15);
    EXPECT_DOUBLE_EQ(ntsc.Seconds(300), 10.01);
}

TEST(PlanTiming, RefusesWhatDoesNotFit) {
    const ClipInfo a = Clip(96, 64, {25, 1}, 2.0);
    const ClipInfo b = Clip(80, 60, {30, 1}, 1.5);
    struct Case {
        std::optional<double> offset;
        double duration;
        const char* message;
    };
    // At 25 fps, 0.01 s is a quarter of a frame and rounds to none, and 1.6 s is 40 frames against
    // B's 38. 1e19 is above the largest int64_t, about 9.2e18, so such times must be refused
    // before they become frame counts. In the last row both values fit but their sum does not; the
    // duration is expected to be judged first.
    const Case cases[] = {
        {std::nullopt, 0.01, "shorter than one frame"},
        {std::nullopt, 2.5, "longer than A"},
        {0.0, 1.6, "longer than B"},
        {1.5, 1.0, "ends after A"},
        {2.5, 0.5, "ends after A"},
        {std::nullopt, 1e19, "longer than A"},
        {1e19, 1.0, "ends after A"},
        {9e18, 1e18, "longer than A"},
    };
    for (const Case& c : cases) {
        try {
            PlanTiming(a, b, c.offset, c.duration);
            ADD_FAILURE() << c.message;
        } catch (const Failure& f) {
            // The clips are fine and the requested times are not, so this counts as wrong usage.
            EXPECT_EQ(f.kind(), FailureKind::kUsage);
            EXPECT_NE(std::string(f.what()).find(c.message), std::string::npos) << f.what();
        }
    }
}

// Counts near the probe's limits: a year at 1000000/1001 fps, at 768 kHz.
TEST(SoundGraph, CountsSamplesExactlyForLongClips) {
    // One second under the year that ParseProbe refuses.
    ClipInfo a = Clip(8, 8, {1000000, 1001}, 31535999.0);
    // The same clip serves as A and as B, so both have sound.
    a.has_audio = true;
    a.sample_rate = 768000;
    a.channel_layout = "stereo";
    const JoinTiming t = PlanTiming(a, a, std::nullopt, 1.0);
    const std::string graph = SoundGraph(t, a, a, 1, 2);
    // B's 31535999 s at 768 kHz, as a whole number of its frames at A's rate.
    // 1001/1000000 s at 768000 Hz is 768768/1000 samples.
    const int64_t b_samples = (t.b_frames * 768768 * 2 + 1000) / 2000;
    // Adding half the divisor rounds to the nearest sample: (2x + 1000) / 2000 is x / 1000
    // rounded. The result is about 2.4e13, far beyond 32 bits. This line makes sure that the
    // expected value itself did not overflow.
    EXPECT_GT(b_samples, 0);
    // The bracket after the number ends the match, so a value with more digits or a fraction does
    // not pass.
    EXPECT_NE(graph.find("end_sample=" + std::to_string(b_samples) + "["), std::string::npos)
        << graph;
}

TEST(FitInside, KeepsTheShapeOnScreenAndCentres) {
    struct Case {
        ClipInfo frame, clip;
        int32_t x, y, w, h;
    };
    // Row one: 64 / 60 * 80 is 85.3, so 85 wide, and half of the 11 spare columns is 5. Row two:
    // 192 shrinks to 96, 64 to 32, leaving 16 rows above. Row four: the frame shows as 128x64,
    // where a square 64 high spans 32 double-width pixels, with 16 on either side. Row five: 32
    // pixels of 3:2 show as 48x32, the frame's own shape, so no bars remain.
    const Case cases[] = {
        {Clip(96, 64, {25, 1}, 1), Clip(80, 60, {25, 1}, 1), 5, 0, 85, 64},    // pillarbox
        {Clip(96, 64, {25, 1}, 1), Clip(192, 64, {25, 1}, 1), 0, 16, 96, 32},  // letterbox
        {Clip(96, 64, {25, 1}, 1), Clip(48, 32, {25, 1}, 1), 0, 0, 96, 64},    // scaled up
        // Pixels twice as wide in the frame: a square clip is half as many pixels wide.
        {Clip(64, 64, {25, 1}, 1, {2, 1}), Clip(32, 32, {25, 1}, 1), 16, 0, 32, 64},
        // A clip with wide pixels shows wider than its pixel count.
        {Clip(96, 64, {25, 1}, 1), Clip(32, 32, {25, 1}, 1, {3, 2}), 0, 0, 96, 64},
    };
    for (const Case& c : cases) {
        const Placement p = FitInside(c.frame, c.clip);
        // The clip's size goes into each message, since the rows have no names.
        EXPECT_EQ(p.x, c.x) << c.clip.width << "x" << c.clip.height;
        EXPECT_EQ(p.y, c.y) << c.clip.width << "x" << c.clip.height;
        EXPECT_EQ(p.width, c.w) << c.clip.width << "x" << c.clip.height;
        EXPECT_EQ(p.height, c.h) << c.clip.width << "x" << c.clip.height;
    }
}

}  // namespace
}  // namespace dravelin::tool
