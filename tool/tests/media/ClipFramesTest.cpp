// A clip's frames taken in any order with FFmpeg's libraries against the
// join's decoder, the ffmpeg program reading the clip from its start: the
// same bytes for every frame, whatever the order asked, the rates, the trim,
// the letterboxing and a cache too small to keep a GOP.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tool/base/Process.h"
#include "tool/media/ClipDecoder.h"
#include "tool/media/ClipFrames.h"
#include "tool/media/Probe.h"
#include "tool/tests/support/ToolRun.h"

namespace dravelin::tool::test {
namespace {

// The codec arguments go between the input and the path because ffmpeg applies options to the file
// named after them. The length has to come from the source text (d=2), since lavfi's test source
// would otherwise run without end.
std::string MakeClip(const TempDir& dir, const std::string& name, const std::string& source,
                     const std::vector<std::string>& codec) {
    const std::string path = dir / name;
    std::vector<std::string> args = {"ffmpeg", "-v", "error", "-f", "lavfi", "-i", source};
    args.insert(args.end(), codec.begin(), codec.end());
    args.push_back(path);
    RunForOutput(args);
    return path;
}

TEST(ClipFrames, EveryFrameInAnyOrderIsTheJoinDecodersFrame) {
    TempDir dir;
    // Two B-frames make decode order differ from display order. A keyframe at least every 12
    // frames gives a 2 s clip several GOPs, so reading backwards has to cross from one into the
    // one before.
    const std::vector<std::string> x264 = {"-c:v", "libx264", "-preset", "ultrafast", "-bf",
                                           "2",    "-g",      "12",      "-pix_fmt",  "yuv420p"};
    const std::string at25 = MakeClip(dir, "a.mp4", "testsrc2=s=160x90:r=25:d=2", x264);
    const std::string at30 = MakeClip(dir, "b.mp4", "testsrc2=s=120x90:r=30:d=2", x264);
    struct Case {
        const char* what;
        std::string path;
        int32_t width, height;
        Ratio rate;
        double in;
        size_t cache;
    };
    // The sizes decide the bars: 160x90 in 160x120 leaves 30 rows over, 120x90 in 200x90 leaves 80
    // columns. A trim of 0.3 s at 25 fps is 7.5 frames, so it falls inside a source frame.
    const std::vector<Case> cases = {
        {"the clip's own rate and size", at30, 120, 90, {30, 1}, 0, 64 << 20},
        {"25 fps into 30, a cache of three pictures", at25, 160, 90, {30, 1}, 0, 3 * 160 * 90},
        {"letterboxed, trimmed off a frame's start", at25, 160, 120, {24, 1}, 0.3, 64 << 20},
        {"pillarboxed at a rate below the clip's", at30, 200, 90, {30000, 1001}, 1.0, 64 << 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ClipInfo clip = ProbeClip(c.path);
        // The target keeps what was probed except size and rate, so the two readers are compared
        // on scaling, bars and timing without a colour conversion between them.
        ClipInfo frame = clip;
        frame.width = c.width;
        frame.height = c.height;
        frame.rate = c.rate;
        // With 2 s at 30 fps this is 60 + 2 = 62, so frames 60 and 61 lie past the clip's last.
        const int64_t frames = FramesIn(clip.seconds - c.in, c.rate) + 2;  // into the held end
        ClipDecoder decoder(c.path, clip, frame, FrameFormat::kRgba8, frames, c.in);
        std::vector<std::vector<uint8_t>> expected(frames,
                                                   std::vector<uint8_t>(decoder.frame_bytes()));
        // Read hands out the next frame at each call, so the reference is taken once from the
        // start and kept by frame number.
        for (auto& f : expected) decoder.Read(f.data());
        ClipFrames frames_of(c.path, clip, frame, c.in, c.cache);
        ASSERT_EQ(frames_of.frame_bytes(), decoder.frame_bytes());
        // Back and forth as a scrub goes, and jumps.
        std::vector<int64_t> order;
        // For 62 frames this asks for 61, 58 and so on down to 1, then 0 to 61, then 31, 1, 61, 0
        // and 20.
        for (int64_t n = frames - 1; n >= 0; n -= 3) order.push_back(n);
        for (int64_t n = 0; n < frames; ++n) order.push_back(n);
        order.insert(order.end(), {frames / 2, 1, frames - 1, 0, frames / 3});
        std::vector<uint8_t> got(frames_of.frame_bytes());
        for (const int64_t n : order) {
            frames_of.Read(n, got.data());
            ASSERT_EQ(got, expected[n]) << "frame " << n;
        }
    }
}

// Turned by its display matrix, a clip's frames are those ffmpeg's own
// decoding shows upright.
TEST(ClipFrames, ATurnedClipIsShownUprightAsFfmpegShowsIt) {
    TempDir dir;
    const std::string flat = MakeClip(dir, "flat.mp4", "testsrc2=s=160x90:r=25:d=1",
                                      {"-c:v", "libx264", "-preset", "ultrafast"});
    for (const char* degrees : {"90", "180", "270"}) {
        SCOPED_TRACE(degrees);
        const std::string path = dir / (std::string("turned") + degrees + ".mp4");
        RunForOutput({"ffmpeg", "-v", "error", "-y", "-i", flat, "-c", "copy", "-metadata:s:v:0",
                      std::string("rotate=") + degrees, path});
        const ClipInfo clip = ProbeClip(path);
        const std::string shown = RunForOutput(
            {"ffmpeg", "-v", "error", "-i", path, "-f", "rawvideo", "-pix_fmt", "rgba", "-"});
        ClipFrames frames(path, clip, clip, 0, 64 << 20);
        std::vector<uint8_t> got(frames.frame_bytes());
        // 160x90 and 90x160 hold the same number of bytes, so this check proves the count of 25
        // frames but not the turn; the comparison of contents below does that.
        ASSERT_EQ(shown.size(), 25 * got.size());
        for (const int64_t n : {24, 0, 12}) {
            frames.Read(n, got.data());
            EXPECT_EQ(std::string(got.begin(), got.end()), shown.substr(n * got.size(), got.size()))
                << "frame " << n;
        }
    }
}

}  // namespace
}  // namespace dravelin::tool::test
