// Where join --copy cuts a clip's packets: streams of known GOPs, in decode
// order, laid out as the plan lays out two clips and a transition.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "tool/base/Failure.h"
#include "tool/media/CopyPlan.h"

namespace dravelin::tool {
namespace {

// A stream of `frames` frames with a keyframe every `gop` (a multiple of
// bframes + 1), each run of B-frames decoded after the frame that follows
// it. Closed GOPs end each GOP on its own; in open ones the B-frames before
// a keyframe come after it, and need the GOP before.
VideoTrack Stream(int frames, int gop, int bframes, bool open) {
    std::vector<int> anchors;
    for (int s = 0; s < frames; s += gop) {
        const int end = std::min(frames, s + gop);
        anchors.push_back(s);
        for (int a = s + bframes + 1; a < end; a += bframes + 1) anchors.push_back(a);
        if (!open && anchors.back() != end - 1) anchors.push_back(end - 1);
    }
    if (anchors.back() != frames - 1) anchors.push_back(frames - 1);
    VideoTrack t;
    auto add = [&](int frame) {
        VideoPacket p;
        p.frame = frame;
        p.dts = static_cast<int64_t>(t.packets.size());
        p.key = frame % gop == 0;
        t.packets.push_back(p);
    };
    int previous = -1;
    for (const int a : anchors) {
        add(a);
        for (int b = previous + 1; b < a; ++b) add(b);
        previous = a;
    }
    return t;
}

struct Case {
    const char* what;
    int gop, bframes;
    bool open;
    // The pieces expected: output start, frames, item (-1: encoded).
    std::vector<std::array<int64_t, 3>> pieces;
    bool b_refused;
};

// A: 180 frames, then a 30-frame transition onto B (180 frames, shown from
// its first frame at output frame 150).
TEST(CopyPlan, CutsAtKeyframesAroundTheTransition) {
    const std::vector<Case> cases = {
        {"closed GOPs with B-frames",
         60,
         2,
         false,
         {{0, 120, 0}, {120, 90, -1}, {210, 120, 1}},
         false},
        {"every frame a keyframe", 1, 0, false, {{0, 150, 0}, {150, 30, -1}, {180, 150, 1}}, false},
        // The keyframe at 120 has two B-frames before it that are decoded
        // after it: they go with the stretch. B's keyframe at 60 leads two
        // frames it does not show, which need B's frames before.
        {"open GOPs", 60, 2, true, {{0, 118, 0}, {118, 92, -1}, {210, 120, 1}}, false},
        {"one GOP longer than the clip", 250, 2, false, {{0, 330, -1}}, true},
    };
    for (const Case& c : cases) {
        const VideoTrack a = Stream(180, c.gop, c.bframes, c.open);
        const VideoTrack b = Stream(180, c.gop, c.bframes, c.open);
        const std::vector<CopySpan> spans = {{0, 180, 0, 0, 30}, {150, 180, 0, 30, 0}};
        const CopyLayout layout = LayOutCopies(spans, {&a, &b}, 330);
        std::vector<std::array<int64_t, 3>> got;
        for (const Piece& p : layout.pieces) got.push_back({p.start, p.frames, p.item});
        EXPECT_EQ(got, c.pieces) << c.what;
        EXPECT_EQ(!layout.why[1].empty(), c.b_refused) << c.what << ": " << layout.why[1];
        int64_t at = 0;
        for (const Piece& p : layout.pieces) {
            EXPECT_EQ(p.start, at) << c.what << ": the pieces cover the output in order";
            at += p.frames;
            if (p.item < 0) continue;
            const VideoTrack& t = p.item == 0 ? a : b;
            // The copied packets show exactly the piece's frames.
            std::vector<int64_t> shown;
            for (const VideoPacket& v : t.packets) {
                const bool leading = v.frame + p.offset < p.start;
                if (v.dts >= p.first_dts && v.dts < p.end_dts && !leading) {
                    shown.push_back(v.frame + p.offset);
                }
            }
            std::sort(shown.begin(), shown.end());
            ASSERT_EQ(shown.size(), static_cast<size_t>(p.frames)) << c.what;
            EXPECT_EQ(shown.front(), p.start) << c.what;
            EXPECT_EQ(shown.back(), p.start + p.frames - 1) << c.what;
        }
        EXPECT_EQ(at, 330) << c.what;
    }
}

// A variable rate's frames, rounded to the output's, may leave a frame
// empty: its run is copied whole where a constant rate's would be uneven
// (cut at the keyframe before instead), as long as no frame it shows lies
// outside it.
TEST(CopyPlan, AVariableRateIsCutWhereNoFrameLiesOutsideTheRun) {
    VideoTrack jittered = Stream(180, 60, 2, false);
    jittered.packets.erase(std::find_if(jittered.packets.begin(), jittered.packets.end(),
                                        [](const VideoPacket& p) { return p.frame == 100; }));
    const std::vector<CopySpan> spans = {{0, 180, 0, 0, 30}, {150, 180, 0, 30, 0}};
    const VideoTrack b = Stream(180, 60, 2, false);
    for (const bool variable : {false, true}) {
        jittered.variable_rate = variable;
        const CopyLayout layout = LayOutCopies(spans, {&jittered, &b}, 330);
        ASSERT_FALSE(layout.pieces.empty());
        EXPECT_EQ(layout.pieces.front().item, 0);
        EXPECT_EQ(layout.pieces.front().frames, variable ? 120 : 60) << variable;
    }
}

TEST(CopyPlan, RefusesWhatCannotGoIntoTheOutputUnchanged) {
    VideoTrack t = Stream(60, 30, 2, false);
    t.codec = "h264";
    t.width = 320;
    t.height = 180;
    t.rate = Ratio{30, 1};
    t.constant_rate = true;
    t.pix_fmt = "yuv420p";
    t.profile_name = "High";
    t.field_order = "progressive";
    // avcC with one SPS and one PPS, 4-byte lengths.
    t.extradata = {1, 0x64, 0, 0x1e, 0xff, 0xe1, 0, 4, 0x67, 0x64, 0, 0x1e, 1, 0, 2, 0x68, 0xee};
    const CopyTarget mp4 = TargetFor("out.mp4", "h264", 320, 180, Ratio{30, 1}, Ratio{1, 1});
    EXPECT_EQ(CopyRefusal(t, mp4), "");
    struct Refusal {
        const char* what;
        void (*change)(VideoTrack&);
        const char* why;
    };
    const std::vector<Refusal> refusals = {
        {"codec", [](VideoTrack& v) { v.codec = "hevc"; },
         "its codec hevc is not the .mp4 output's h264"},
        {"size", [](VideoTrack& v) { v.width = 640; },
         "its size 640x180 is not the output's 320x180"},
        {"rate",
         [](VideoTrack& v) {
             v.rate = Ratio{25, 1};
         },
         "its frames are not at the output's constant 30/1 fps"},
        {"variable rate", [](VideoTrack& v) { v.constant_rate = false; },
         "its frames are not at the output's constant 30/1 fps"},
        {"4:2:2", [](VideoTrack& v) { v.pix_fmt = "yuv422p"; },
         "its pixel format yuv422p is not one the h264 output carries"},
        {"profile", [](VideoTrack& v) { v.profile_name = "High 4:4:4 Predictive"; },
         "its h264 profile High 4:4:4 Predictive is not one a stretch can be encoded in"},
        {"interlaced", [](VideoTrack& v) { v.field_order = "tt"; }, "it is interlaced"},
    };
    for (const Refusal& r : refusals) {
        VideoTrack changed = t;
        r.change(changed);
        EXPECT_EQ(CopyRefusal(changed, mp4), r.why) << r.what;
    }
    // A portrait clip stored landscape goes into a portrait output shown as
    // it is, not into one shown as stored.
    VideoTrack portrait = t;
    portrait.rotation = 90;
    EXPECT_EQ(CopyRefusal(portrait, mp4), "it is shown turned by 90 degrees, the output by 0");
    CopyTarget upright = TargetFor("out.mp4", "h264", 180, 320, Ratio{30, 1}, Ratio{1, 1});
    SetRotation(&upright, 90);
    EXPECT_EQ(upright.width, 320);
    EXPECT_EQ(upright.height, 180);
    EXPECT_EQ(CopyRefusal(portrait, upright), "");
    portrait.rotation = -1;
    EXPECT_EQ(CopyRefusal(portrait, upright), "its display matrix mirrors it");
    EXPECT_NE(CopyRefusal(t, TargetFor("out.webm", "vp9", 320, 180, Ratio{30, 1}, Ratio{1, 1})),
              "");
}

// A clip whose picture is not the output's is encoded without its stream
// being read, and says why; --copy always stops at the first such clip.
TEST(CopyPlan, AClipWhosePictureIsNotTheOutputsIsEncoded) {
    ClipInfo frame;
    frame.width = 320;
    frame.height = 180;
    frame.rate = Ratio{30, 1};
    frame.colour = {"bt709", "bt709", "bt709", "tv"};
    frame.signal.bits = 8;
    struct Mismatch {
        const char* what;
        void (*change)(CopyClip&);
        const char* why;
    };
    const Mismatch cases[] = {
        {"still", [](CopyClip& c) { c.still = true; }, "it is a still picture"},
        {"pixel aspect",
         [](CopyClip& c) {
             c.info.pixel_aspect = Ratio{4, 3};
         },
         "its pixel aspect 4:3 is not the output's 1:1"},
        {"colours", [](CopyClip& c) { c.info.colour.transfer = "arib-std-b67"; },
         "its colours (bt709, bt709, arib-std-b67, tv) are not the output's"},
        {"bits", [](CopyClip& c) { c.info.signal.bits = 10; },
         "its 10 bits are not the output's 8"},
    };
    const CodecRow& h264 = *CodecNamed("h264");
    for (const Mismatch& c : cases) {
        SCOPED_TRACE(c.what);
        CopyClip clip{"/nonexistent/b.mp4", "B", false, frame, {0, 60, 0, 0, 0}};
        c.change(clip);
        const VideoCopy copy = PlanVideoCopy(CopyMode::kAuto, {clip}, frame, "out.mp4", h264, 60);
        EXPECT_EQ(copy.why[0], c.why);
        EXPECT_EQ(copy.piece[0], -1);
        EXPECT_FALSE(copy.any);
        ASSERT_EQ(copy.layout.pieces.size(), 1u);
        EXPECT_EQ(copy.layout.pieces[0].frames, 60);
        try {
            PlanVideoCopy(CopyMode::kAlways, {clip}, frame, "out.mp4", h264, 60);
            ADD_FAILURE() << "copied";
        } catch (const Failure& e) {
            EXPECT_EQ(std::string(e.what()), std::string("cannot copy B: ") + c.why);
        }
    }
    // An output no stream is copied into refuses every clip alike.
    const CopyClip clip{"/nonexistent/b.mp4", "B", false, frame, {0, 60, 0, 0, 0}};
    const VideoCopy webm =
        PlanVideoCopy(CopyMode::kAuto, {clip}, frame, "out.webm", *CodecNamed("vp9"), 60);
    EXPECT_EQ(webm.why[0], "no stream is copied into vp9 (a .webm output)");
}

}  // namespace
}  // namespace dravelin::tool
