/*
 * Checks how the flat key=value text that ffprobe prints becomes a ClipInfo, and which texts are
 * refused with a Failure. Most tests hand ParseProbe text written out here, along with a file
 * name; one has ffmpeg encode a small clip and goes through ProbeClip instead. The sample kFlat
 * serves both the test of picture and sound fields and the test of frame metadata, which puts
 * frame lines ahead of it. The tests share nothing that changes, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "tool/base/Failure.h"
#include "tool/base/Process.h"
#include "tool/media/Probe.h"
#include "tool/tests/support/ToolRun.h"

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

// In kFlat stream 0 is the cover, marked attached_pic, so taking the first video stream as it
// comes would give 600x600 at 90000 fps. The later parts of the test cover a clip without sound,
// sound fields that do not parse, and turned pictures.
TEST(ParseProbe, TakesTheClipsPictureAndFirstSound) {
    const ClipInfo c = ParseProbe(kFlat, "a.mkv");
    EXPECT_EQ(c.width, 720);
    EXPECT_EQ(c.height, 576);
    // The rate stays an exact fraction, not a rounded 29.97, and the 0/0 average beside it does no
    // harm.
    EXPECT_EQ(c.rate, (Ratio{30000, 1001}));
    EXPECT_EQ(c.pixel_aspect, (Ratio{16, 15}));
    EXPECT_DOUBLE_EQ(c.seconds, 12.345);  // the stream's is unknown: the file's
    EXPECT_TRUE(c.has_audio);
    EXPECT_EQ(c.sample_rate, 48000);
    EXPECT_EQ(c.channel_layout, "5.1(side)");

    // Here the stream states its own length, 2.0 s, and that wins over the file's 2.1 s. The pixel
    // aspect 0:1 is present but has no usable value.
    const ClipInfo silent = ParseProbe(
        "streams.stream.0.codec_type=\"video\"\nstreams.stream.0.width=8\n"
        "streams.stream.0.height=6\nstreams.stream.0.sample_aspect_ratio=\"0:1\"\n"
        "streams.stream.0.r_frame_rate=\"25/1\"\nstreams.stream.0.duration=\"2.000000\"\n"
        "format.duration=\"2.100000\"\n",
        "b.mp4");
    EXPECT_FALSE(silent.has_audio);
    EXPECT_EQ(silent.pixel_aspect, (Ratio{1, 1}));  // unknown: square
    EXPECT_DOUBLE_EQ(silent.seconds, 2.0);

    // A sound whose rate or channel count is not wholly a number has neither:
    // no sound, or no layout, rather than a number read from its first digits.
    const std::string picture =
        "streams.stream.0.codec_type=\"video\"\nstreams.stream.0.width=8\n"
        "streams.stream.0.height=6\nstreams.stream.0.r_frame_rate=\"25/1\"\n"
        "format.duration=\"1.0\"\nstreams.stream.1.codec_type=\"audio\"\n";
    // The channel count is good, so the rate alone must cost the clip its sound.
    const ClipInfo odd_rate = ParseProbe(
        picture + "streams.stream.1.sample_rate=\"8888888888888x\"\nstreams.stream.1.channels=2\n",
        "c.mp4");
    EXPECT_FALSE(odd_rate.has_audio);
    // The reverse case: the rate is good and the channel count has a letter after its digit.
    const ClipInfo odd_channels = ParseProbe(
        picture + "streams.stream.1.sample_rate=\"48000\"\nstreams.stream.1.channels=6x\n",
        "d.avi");
    EXPECT_FALSE(odd_channels.has_audio);

    // Filmed on its side: ffmpeg decodes it upright, so its frame is tall; the
    // turn is clockwise, the display matrix's rotation counterclockwise.
    struct Turned {
        // Appended right after "streams.stream.0.", so it holds the rest of the key and the value,
        // without a newline.
        const char* field;
        double turn;
        bool tall;
    };
    // A display matrix rotation changes sign and is brought into 0 to 360: -90 gives 90, 90 gives
    // 270, and -180 gives 180. The rotate tag is clockwise already, so its 270 stays 270.
    for (const Turned& t : {Turned{"side_data_list.side_data.0.rotation=-90", 90, true},
                            Turned{"tags.rotate=\"270\"", 270, true},
                            Turned{"side_data_list.side_data.0.rotation=90", 270, true},
                            Turned{"side_data_list.side_data.0.rotation=-180", 180, false}}) {
        const ClipInfo upright = ParseProbe(
            std::string(
                "streams.stream.0.codec_type=\"video\"\nstreams.stream.0.width=1920\n"
                "streams.stream.0.height=1080\nstreams.stream.0.sample_aspect_ratio=\"4:3\"\n"
                "streams.stream.0.r_frame_rate=\"30/1\"\nstreams.stream.0.") +
                t.field + "\nformat.duration=\"1.0\"\n",
            "phone.mp4");
        EXPECT_EQ(upright.turn, t.turn) << t.field;
        // A quarter turn swaps the sides and inverts the pixel aspect: 1920x1080 at 4:3 becomes
        // 1080x1920 at 3:4. A half turn leaves both as they were.
        EXPECT_EQ(upright.width, t.tall ? 1080 : 1920) << t.field;
        EXPECT_EQ(upright.height, t.tall ? 1920 : 1080) << t.field;
        EXPECT_EQ(upright.pixel_aspect, t.tall ? (Ratio{3, 4}) : (Ratio{4, 3})) << t.field;
    }
}

TEST(ParseProbe, ReadsTheColourDescriptionOrTakesItAsPlayersDo) {
    const std::string head =
        "streams.stream.0.codec_type=\"video\"\nstreams.stream.0.r_frame_rate=\"25/1\"\n"
        "format.duration=\"1.0\"\n";
    // The fields carry no stream prefix; the loop below adds it to each line. The colour is what
    // ParseProbe must give for them.
    struct Case {
        const char* fields;
        ColourDescription colour;
    };
    // The first case states all four values, mostly unlike what its size would suggest, so they
    // must come from the text. The others leave gaps to be filled from the picture's size, and
    // "unknown" counts as a gap like a missing line. The 720x1280 case shows that width alone must
    // not decide, since 720 wide would otherwise look like standard definition.
    const Case cases[] = {
        {"width=720\nheight=576\ncolor_space=\"bt470bg\"\ncolor_primaries=\"bt470bg\"\n"
         "color_transfer=\"smpte170m\"\ncolor_range=\"pc\"\n",
         {"bt470bg", "bt470bg", "smpte170m", "pc"}},
        {"width=1920\nheight=1080\n", {"bt709", "bt709", "bt709", "tv"}},
        {"width=640\nheight=480\ncolor_space=\"unknown\"\n",
         {"smpte170m", "smpte170m", "smpte170m", "tv"}},
        // A phone's portrait HD.
        {"width=720\nheight=1280\ncolor_range=\"tv\"\n", {"bt709", "bt709", "bt709", "tv"}},
    };
    for (const Case& c : cases) {
        std::string flat = head;
        std::string fields = c.fields;
        // Splits the fields at their newlines and prefixes each, so "width=1920" becomes
        // "streams.stream.0.width=1920". Each case has to end in a newline: without one, find
        // returns npos, end + 1 wraps to 0 and the loop starts over without end.
        for (size_t at = 0; at < fields.size();) {
            const size_t end = fields.find('\n', at);
            flat += "streams.stream.0." + fields.substr(at, end + 1 - at);
            at = end + 1;
        }
        EXPECT_EQ(ParseProbe(flat, "c.mp4").colour, c.colour) << c.fields;
    }
}

// The picture's first frame holds its HDR SEI; the cover's frame, the
// sound's and the picture's later ones do not count.
TEST(ParseProbe, TakesTheSignalOfThePicturesFirstFrame) {
    const std::string light =
        ".side_data_list.side_data.0.side_data_type="
        "\"Content light level metadata\"\n";
    // Builds the lines of one frame: order is its place in the output, stream the one it belongs
    // to. The average is half the maximum, so 1000 comes with 500.
    auto frame = [&](int order, int stream, int cll) {
        const std::string at = "frames.frame." + std::to_string(order);
        return at + ".stream_index=" + std::to_string(stream) + "\n" + at + light + at +
               ".side_data_list.side_data.0.max_content=" + std::to_string(cll) + "\n" + at +
               ".side_data_list.side_data.0.max_average=" + std::to_string(cll / 2) + "\n";
    };
    // Each frame has its own light level, so the result tells which one was used: 100 is the
    // cover, 200 the sound, 1000 the picture's first frame and 300 its second. The frames stand
    // before the stream lines, so the text does not yet say which stream is the picture when they
    // appear.
    const std::string flat = frame(0, 0, 100) + frame(1, 2, 200) + frame(2, 1, 1000) +
                             frame(3, 1, 300) + kFlat +
                             "streams.stream.1.pix_fmt=\"yuv420p10le\"\n";
    const ClipInfo c = ParseProbe(flat, "a.mkv");
    EXPECT_EQ(c.signal.bits, 10);
    EXPECT_EQ(c.signal.hdr.light, (ContentLight{1000, 500}));
    // With light levels on the cover's frame alone the result must be empty, not the cover's 100.
    EXPECT_FALSE(ParseProbe(frame(0, 0, 100) + kFlat, "a.mkv").signal.hdr.light.has_value());
}

// A file whose first packets are its sound's: the picture's first frame,
// whose SEI alone holds its HDR metadata, is read all the same.
TEST(ProbeClip, ReadsThePicturesFirstFrameBehindItsSound) {
    test::TempDir dir;
    const std::string path = dir / "late.mkv";
    // The offset applies to the input after it, so the picture starts half a second behind the
    // sound. The maps put the sound first, as stream 0, and the picture second. At 25 fps for 0.4
    // s the picture has just 10 frames.
    RunForOutput({"ffmpeg",
                  "-v",
                  "error",
                  "-f",
                  "lavfi",
                  "-i",
                  "sine=d=1",
                  "-itsoffset",
                  "0.5",
                  "-f",
                  "lavfi",
                  "-i",
                  "testsrc2=s=64x48:r=25:d=0.4",
                  "-map",
                  "0:a",
                  "-map",
                  "1:v",
                  "-c:a",
                  "aac",
                  "-c:v",
                  "libx265",
                  "-preset",
                  "ultrafast",
                  "-pix_fmt",
                  "yuv420p10le",
                  "-x265-params",
                  "log-level=error:hdr10=1:max-cll=1000,400:master-display="
                  "G(13250,34500)B(7500,3000)R(34000,16000)WP(15635,16450)L(10000000,1)",
                  path});
    const ClipInfo c = ProbeClip(path);
    EXPECT_TRUE(c.has_audio);
    EXPECT_EQ(c.signal.bits, 10);
    EXPECT_EQ(c.signal.hdr.light, (ContentLight{1000, 400}));
    // Fatal, because the next line reads through the optional.
    ASSERT_TRUE(c.signal.hdr.display.has_value());
    // The luminance stays in the units of the SEI message, 0.0001 cd/m2, so 10000000 stands for
    // 1000 cd/m2.
    EXPECT_EQ(c.signal.hdr.display->max_luminance, 10000000);
}

TEST(ParseProbe, FailuresNameTheClip) {
    // Each text is paired with a part of the message it must cause. Several values sit at or just
    // past a limit: 31536000 s is 365 days exactly and is refused already, 1/1002 lies just below
    // the slowest rate, 1001/1 just above the fastest, and 768001 Hz is one over the highest
    // sample rate. 4294967296 is 2 to the 32nd, which would turn into 0 if it were cut to 32 bits
    // before the check.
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
    // A try block is used because the message matters as well as the type. ADD_FAILURE is reached
    // only when nothing was thrown, and it names the case by the message that was expected.
    for (const auto& [flat, message] : bad) {
        try {
            ParseProbe(flat, "clip.mp4");
            ADD_FAILURE() << message;
        } catch (const Failure& f) {
            // The name passed to ParseProbe has to come back in the message, so that a failure
            // among many clips can be traced to its file.
            EXPECT_NE(std::string(f.what()).find("clip.mp4"), std::string::npos) << f.what();
            EXPECT_NE(std::string(f.what()).find(message), std::string::npos) << f.what();
        }
    }
}

}  // namespace
}  // namespace dravelin::tool
