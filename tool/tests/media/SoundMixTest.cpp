#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <string>
#include <vector>

#include "tool/base/Failure.h"
#include "tool/base/Process.h"
#include "tool/media/SoundMix.h"

namespace dravelin::tool::test {
namespace {

// ffmpeg decoding `samples` frames of a constant stereo sound, left and
// right given.
SoundPiece Tone(const std::string& left, const std::string& right, int64_t samples) {
    return {{"ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i",
             "aevalsrc=" + left + "|" + right + ":s=8000:c=stereo", "-af",
             "atrim=end_sample=" + std::to_string(samples), "-c:a", "pcm_f32le", "-f", "f32le",
             "pipe:1"},
            samples};
}

SoundPiece Silence(int64_t samples) { return {{}, samples}; }

// What a consumer reading descriptor 3 to its end receives of the mix.
std::vector<float> Consume(const SoundMix& mix) {
    MixFeed feed(mix);
    ChildProcess cat({"cat", "/dev/fd/3"}, ChildProcess::Pipe::kStdout, feed.child_end());
    feed.Start();
    const std::string bytes = cat.ReadToEnd();
    cat.Finish();
    feed.Finish();
    std::vector<float> values(bytes.size() / sizeof(float));
    std::memcpy(values.data(), bytes.data(), values.size() * sizeof(float));
    return values;
}

// The two tracks add up, sample by sample and channel by channel, in order,
// and the shorter track ends in silence.
TEST(MixFeed, SumsTheTracksInOrder) {
    SoundMix mix{8000, "stereo", {}};
    mix.tracks[0] = {Tone("0.25", "-0.25", 1000), Silence(300), Tone("0.125", "0", 200)};
    mix.tracks[1] = {Silence(800), Tone("0.5", "0.5", 5000)};
    const std::vector<float> got = Consume(mix);
    ASSERT_EQ(got.size(), 2u * 5800);
    struct Span {
        int64_t from, to;
        float left, right;
    };
    for (const Span& s :
         {Span{0, 800, 0.25f, -0.25f}, Span{800, 1000, 0.75f, 0.25f}, Span{1000, 1300, 0.5f, 0.5f},
          Span{1300, 1500, 0.625f, 0.5f}, Span{1500, 5800, 0.5f, 0.5f}}) {
        for (int64_t i = s.from; i < s.to; ++i) {
            ASSERT_EQ(got[2 * i], s.left) << i;
            ASSERT_EQ(got[2 * i + 1], s.right) << i;
        }
    }
}

// A decoder that fails, or ends before its piece, fails the mix in one line;
// the consumer meets the end of the sound instead of waiting for it.
TEST(MixFeed, ADecoderThatFailsFailsTheMix) {
    struct Case {
        const char* name;
        SoundPiece piece;
        const char* says;
    };
    SoundPiece short_piece = Tone("0.5", "0.5", 100);
    short_piece.samples = 1000;
    const Case cases[] = {
        {"missing file",
         {{"ffmpeg", "-nostdin", "-v", "error", "-i", "file:/nonexistent/a.mp4", "-f", "f32le",
           "pipe:1"},
          1000},
         "No such file"},
        {"short", short_piece, "ended"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SoundMix mix{8000, "stereo", {}};
        mix.tracks[0] = {Silence(10), c.piece};
        try {
            Consume(mix);
            ADD_FAILURE() << "no failure";
        } catch (const Failure& e) {
            EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
            EXPECT_EQ(std::string(e.what()).find('\n'), std::string::npos) << e.what();
        }
    }
}

// A consumer that stops reading, as a failing encoder does, ends the feed
// instead of leaving it waiting on the pipe.
TEST(MixFeed, EndsWhenTheConsumerStopsReading) {
    std::signal(SIGPIPE, SIG_IGN);  // as the tool's main does
    SoundMix mix{8000, "stereo", {}};
    mix.tracks[0] = {Silence(int64_t{1} << 40)};
    MixFeed feed(mix);
    ChildProcess head({"head", "-c", "16", "/dev/fd/3"}, ChildProcess::Pipe::kStdout,
                      feed.child_end());
    feed.Start();
    EXPECT_EQ(head.ReadToEnd().size(), 16u);
    head.Finish();
    EXPECT_NO_THROW(feed.Finish());
}

}  // namespace
}  // namespace dravelin::tool::test
