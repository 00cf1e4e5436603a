// A clip's packets taken from the container's index, with packets read only
// around the cuts, against every packet read: clips ffmpeg makes here, long
// enough that the windows read leave packets between them. And the splice's
// check that a copied run shows each frame of its range once.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "tool/base/Failure.h"
#include "tool/base/Process.h"
#include "tool/media/CopyPlan.h"
#include "tool/media/Packets.h"
#include "tool/media/Splice.h"
#include "tool/tests/support/ToolRun.h"

namespace dravelin::tool::test {
namespace {

// The codec arguments go between the input and the path, since ffmpeg applies options to the file
// that follows them. The container comes from the extension of name, so the same codec list can be
// tried in MP4, MOV or Matroska. A clip has rate times seconds frames: 30 and 40 give 1200.
std::string MakeClip(const TempDir& dir, const std::string& name,
                     const std::vector<std::string>& codec, int rate, int seconds) {
    const std::string path = dir / name;
    std::vector<std::string> args = {
        "ffmpeg",
        "-v",
        "error",
        "-f",
        "lavfi",
        "-i",
        "testsrc2=s=160x90:r=" + std::to_string(rate) + ":d=" + std::to_string(seconds)};
    args.insert(args.end(), codec.begin(), codec.end());
    args.push_back(path);
    RunForOutput(args);
    return path;
}

bool operator==(const Piece& a, const Piece& b) {
    return a.start == b.start && a.frames == b.frames && a.item == b.item &&
           a.first_dts == b.first_dts && a.end_dts == b.end_dts && a.offset == b.offset;
}

// Each clip is read in full once as the reference, then again for each span with only the range to
// copy given. Both readings must list the same packets and lead to the same layout.
TEST(Packets, TheIndexGivesTheCutsThatEveryPacketGives) {
    TempDir dir;
    const std::vector<std::string> x264 = {"-c:v",     "libx264",  "-preset",
                                           "veryfast", "-pix_fmt", "yuv420p"};
    // Copies the shared x264 arguments and appends the case's own, so no case changes the base
    // list for the next.
    auto with = [&](std::vector<std::string> more) {
        std::vector<std::string> all = x264;
        all.insert(all.end(), more.begin(), more.end());
        return all;
    };
    struct Case {
        const char* what;
        std::string path;
        int rate;
        // Whether the partial reading is expected to come from the index. Where it is false, the
        // packets and the layout must still match the reference.
        bool from_index;
    };
    const std::vector<Case> cases = {
        {"x264, B-frames, closed GOPs of 30",
         MakeClip(dir, "closed.mp4", with({"-bf", "3", "-g", "30"}), 30, 40), 30, true},
        {"x264, B-frames, open GOPs of 60",
         MakeClip(dir, "open.mp4", with({"-bf", "3", "-g", "60", "-x264-params", "open-gop=1"}), 30,
                  40),
         30, true},
        {"x264 without B-frames in MOV",
         MakeClip(dir, "plain.mov", with({"-bf", "0", "-g", "25"}), 25, 40), 25, true},
        {"ProRes, every frame a keyframe",
         MakeClip(dir, "prores.mov", {"-c:v", "prores_ks", "-profile:v", "0"}, 25, 20), 25, true},
        // The demuxer reads the fragments' packets as it goes: the index
        // at the start holds none of them.
        {"fragmented MP4",
         MakeClip(dir, "fragments.mp4",
                  with({"-bf", "3", "-g", "30", "-movflags", "frag_keyframe+empty_moov"}), 30, 40),
         30, false},
        {"Matroska", MakeClip(dir, "clip.mkv", with({"-bf", "3", "-g", "30"}), 30, 40), 30, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Ratio rate{c.rate, 1};
        const VideoTrack all = ReadVideoTrack(c.path, rate, {}, TrackReading::kEveryPacket);
        // The spans below take up to 200 frames off n, so a shorter clip would make their counts
        // meaningless. The smallest case, 20 s at 25 fps, has 500.
        ASSERT_GT(all.packets.size(), 300u);
        const auto n = static_cast<int64_t>(all.packets.size());
        // The clip outgoing at its end, trimmed between two transitions, and
        // incoming at its start: spans as the plan gives them.
        const std::vector<CopySpan> spans = {
            {0, n, 0, 0, c.rate},
            {0, n - 200, 100, 30, 45},
            {0, n - 20, 20, c.rate, 0},
        };
        for (const CopySpan& span : spans) {
            // The range runs from the end of the lead to the start of the tail, so its two ends
            // are the cuts. For the first span of a clip of 1200 frames at 30 fps that is 0 to
            // 1170.
            const VideoTrack indexed = ReadVideoTrack(
                c.path, rate, {span.first + span.lead, span.first + span.frames - span.tail});
            EXPECT_EQ(indexed.from_index, c.from_index);
            // Fatal, because the loop below indexes both lists with the same k.
            ASSERT_EQ(indexed.packets.size(), all.packets.size());
            for (size_t k = 0; k < all.packets.size(); ++k) {
                ASSERT_EQ(indexed.packets[k].dts, all.packets[k].dts) << k;
                ASSERT_EQ(indexed.packets[k].key, all.packets[k].key) << k;
            }
            EXPECT_EQ(indexed.constant_rate, all.constant_rate);
            EXPECT_EQ(indexed.bits_per_second, all.bits_per_second);
            // Span and length are the same in both calls and only the track differs, so a
            // difference in the pieces comes from how the packets were read.
            const CopyLayout a = LayOutCopies({span}, {&all}, span.frames);
            const CopyLayout b = LayOutCopies({span}, {&indexed}, span.frames);
            EXPECT_EQ(a.why, b.why);
            ASSERT_EQ(a.pieces.size(), b.pieces.size());
            for (size_t k = 0; k < a.pieces.size(); ++k)
                EXPECT_TRUE(a.pieces[k] == b.pieces[k]) << k;
            // Two empty layouts would also agree, so the count is checked as well: three pieces
            // with a transition at both ends, two with one at a single end.
            if (c.from_index) {
                EXPECT_EQ(a.pieces.size(), span.lead > 0 && span.tail > 0 ? 3u : 2u);
            }
        }
    }
}

TEST(Packets, ASpliceFailsOnACopiedRunWhoseFramesDoNotFillItsRange) {
    TempDir dir;
    const std::string clip = MakeClip(
        dir, "clip.mp4", {"-c:v", "libx264", "-preset", "veryfast", "-bf", "2", "-g", "30"}, 30, 4);
    const VideoTrack track = ReadVideoTrack(clip, Ratio{30, 1});
    const auto n = static_cast<int64_t>(track.packets.size());
    // Starts at the first packet's dts and sets no upper limit, so each run covers the whole clip
    // and only the range it claims to fill varies.
    auto run = [&](int64_t to_frame) {
        return VideoRun{
            clip,   track.packets.front().dts, std::numeric_limits<int64_t>::max(), 0, 0, to_frame,
            nullptr};
    };
    const std::string out = dir / "out.mp4";
    // The matching range goes first: it shows that clip, output and label are acceptable, so the
    // refusals below come from the range alone.
    EXPECT_NO_THROW(WriteSplice(out, Ratio{30, 1}, n, VideoLabel{}, {run(n)}, {}));
    // With 120 frames the claims are 90, which leaves 30 frames too many, and 121, which leaves
    // one frame of the range without a packet.
    for (const int64_t to : {n - 30, n + 1}) {
        try {
            WriteSplice(out, Ratio{30, 1}, n, VideoLabel{}, {run(to)}, {});
            ADD_FAILURE() << "spliced a run of frames 0.." << to;
        } catch (const CopyRefused& f) {
            // The join, which knows its options, says how to join it instead.
            EXPECT_NE(std::string(f.what()).find("not one each at a constant rate"),
                      std::string::npos)
                << f.what();
        }
    }
}

}  // namespace
}  // namespace dravelin::tool::test
