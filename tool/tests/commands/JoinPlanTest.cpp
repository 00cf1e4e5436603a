/*
 * Checks the arithmetic that lays clips, stills and transitions on a time line of whole frames,
 * and the table and sound mix derived from it. PlanJoin takes the items, one transition per
 * neighbouring pair, the output's rate and an optional offset. PlanTable and MixSound then take
 * that plan together with the same items, in the same order. Transition k joins items k and k + 1.
 * Expected values are written out or recomputed in integers, so a rounding slip of one frame or
 * sample shows.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "tool/base/Failure.h"
#include "tool/base/Text.h"
#include "tool/commands/JoinPlan.h"
#include "tool/media/Probe.h"
#include "tool/tests/support/Clips.h"

namespace dravelin::tool {
namespace {

// The name doubles as the path, which is enough for planning; the sound test sets separate paths
// where it needs to tell clips apart.
EditItem Item(const ClipInfo& info, const std::string& name) {
    EditItem item;
    item.info = info;
    item.name = name;
    item.path = name;
    return item;
}

EditItem Still(double seconds, const std::string& name) {
    EditItem item = Item(Clip(64, 48, {30, 1}, seconds), name);
    item.still = true;
    item.still_seconds = seconds;
    return item;
}

// The name is built as the command line would spell it, because refusals quote it, as in
// "--duration 1 is longer than".
TransitionSettings Transition(double duration) {
    TransitionSettings t;
    t.duration = duration;
    t.name = "--duration " + FormatNumber(duration);
    return t;
}

// Two clips as `join A B` lays them out, at A's rate.
JoinPlan PlanTwo(const ClipInfo& a, const ClipInfo& b, std::optional<double> offset,
                 double duration) {
    return PlanJoin({Item(a, "A"), Item(b, "B")}, {Transition(duration)}, a.rate, offset);
}

TEST(PlanJoin, TwoClipsInFramesAtTheFirstClipsRate) {
    const ClipInfo a = Clip(96, 64, {25, 1}, 2.0);
    const ClipInfo b = Clip(80, 60, {30, 1}, 1.5);
    struct Case {
        std::optional<double> offset;
        double duration;
        int64_t offset_frames, duration_frames, total;
    };
    // At 25 fps A has 50 frames and B has 37.5, rounded up to 38. With no offset, a 25-frame
    // transition starts at 50 - 25 = 25 and the total is 25 + 38 = 63. An offset of 0.4 s is 10
    // frames, giving 10 + 38 = 48.
    const Case cases[] = {
        {std::nullopt, 1.0, 25, 25, 63},  // ends with A; B is 37.5 frames at 25 fps
        {0.4, 1.0, 10, 25, 48},
        {std::nullopt, 0.0, 50, 0, 88},  // a hard cut
    };
    for (const Case& c : cases) {
        const JoinPlan p = PlanTwo(a, b, c.offset, c.duration);
        EXPECT_EQ(p.transitions[0].start, c.offset_frames);
        EXPECT_EQ(p.items[1].start, c.offset_frames);
        EXPECT_EQ(p.transitions[0].frames, c.duration_frames);
        // A is used only up to the end of the transition: with the 0.4 s offset that is 10 + 25 =
        // 35 of its 50 frames.
        EXPECT_EQ(p.items[0].frames, c.offset_frames + c.duration_frames);
        EXPECT_EQ(p.items[1].frames, 38);
        EXPECT_EQ(p.total, c.total);
    }
    // The whole of A as the transition: B starts with A.
    const JoinPlan whole = PlanTwo(a, Clip(80, 60, {30, 1}, 3.0), 0.0, 2.0);
    EXPECT_EQ(whole.transitions[0].start, 0);
    EXPECT_EQ(whole.total, 75);
    // NTSC rates stay exact.
    const JoinPlan ntsc = PlanTwo(Clip(8, 8, {30000, 1001}, 10.01), b, std::nullopt, 0.5);
    EXPECT_EQ(ntsc.items[0].frames, 300);
    EXPECT_EQ(ntsc.transitions[0].frames, 15);
    EXPECT_DOUBLE_EQ(ntsc.Seconds(300), 10.01);
}

TEST(PlanJoin, TwoClipsRefuseWhatDoesNotFit) {
    const ClipInfo a = Clip(96, 64, {25, 1}, 2.0);
    const ClipInfo b = Clip(80, 60, {30, 1}, 1.5);
    struct Case {
        std::optional<double> offset;
        double duration;
        const char* message;
    };
    // 0.01 s is a quarter of a frame and rounds to none, yet it is refused, unlike an explicit 0,
    // which asks for a cut. 1.6 s is 40 frames against B's 38, and the message gives B's length as
    // rounded, 1.52 s. The huge values would not fit a 64-bit frame count, so they must be refused
    // before any conversion. In the last row both values are too large, and the duration is the
    // one reported.
    const Case cases[] = {
        {std::nullopt, 0.01, "shorter than one frame"},
        {std::nullopt, 2.5, "longer than A (2 s)"},
        {0.0, 1.6, "longer than B (1.52 s)"},
        {1.5, 1.0, "ends after A"},
        {2.5, 0.5, "ends after A"},
        {std::nullopt, 1e19, "longer than A"},
        {1e19, 1.0, "ends after A"},
        {9e18, 1e18, "longer than A"},
    };
    for (const Case& c : cases) {
        try {
            PlanTwo(a, b, c.offset, c.duration);
            ADD_FAILURE() << c.message;
        } catch (const Failure& f) {
            EXPECT_EQ(f.kind(), FailureKind::kUsage);
            EXPECT_NE(std::string(f.what()).find(c.message), std::string::npos) << f.what();
        }
    }
}

// Many items in whole frames at the output's rate: each transition overlaps
// the end of its outgoing item, and no rounding adds up.
TEST(PlanJoin, ManyItemsInWholeFrames) {
    // The trim keeps 2.5 s, which is 75 frames at the plan's 30 fps, whatever the clip's own rate.
    EditItem trimmed = Item(Clip(8, 8, {25, 1}, 10.0), "clip 3 (t.mp4)");
    trimmed.in = 2.0;
    trimmed.out = 4.5;
    const std::vector<EditItem> items = {Item(Clip(8, 8, {30000, 1001}, 2.0), "clip 1 (a.mp4)"),
                                         Still(3, "clip 2 (s.png)"), trimmed,
                                         Still(0.5, "clip 4 (s.png)")};
    std::vector<TransitionSettings> t = {Transition(1), Transition(0), Transition(0.5)};
    const JoinPlan p = PlanJoin(items, t, {30, 1}, std::nullopt);
    // 2 s at 30000/1001 fps is 59.94 frames; the plan's rate is 30.
    const int64_t starts[] = {0, 30, 120, 180};
    const int64_t lengths[] = {60, 90, 75, 15};
    for (size_t k = 0; k < 4; ++k) {
        EXPECT_EQ(p.items[k].start, starts[k]) << k;
        EXPECT_EQ(p.items[k].frames, lengths[k]) << k;
    }
    // The first source frame is counted at the plan's rate: 2 s is 60 frames at 30 fps, not the 50
    // of the clip's own 25 fps.
    EXPECT_EQ(p.items[2].first, 60);  // the trim's 2 s
    EXPECT_EQ(p.transitions[1].frames, 0);
    EXPECT_EQ(p.transitions[1].start, 120);
    EXPECT_EQ(p.transitions[2].start, 180);
    EXPECT_EQ(p.total, 195);

    // Forty 1 s transitions over 3 s stills at 30000/1001 fps: 2 s each.
    const std::vector<EditItem> stills(41, Still(3, "still"));
    const JoinPlan many = PlanJoin(stills, std::vector<TransitionSettings>(40, Transition(1)),
                                   {30000, 1001}, std::nullopt);
    // A still is 89.91 frames, rounded to 90, and a transition 29.97, rounded to 30. Each item
    // therefore adds exactly 60 frames, whatever came before it.
    EXPECT_EQ(many.total, 41 * 90 - 40 * 30);
    EXPECT_EQ(many.items[40].start, 40 * 60);
}

// Puts each faulty item between two sound 4 s clips, with the same transition on both sides, so
// the message has to pick out the middle one.
TEST(PlanJoin, RefusesWhatDoesNotFitNamingTheItem) {
    EditItem late = Item(Clip(8, 8, {25, 1}, 4.0), "clip 2 (b.mp4)");
    late.in = 4.0;
    EditItem past = Item(Clip(8, 8, {25, 1}, 4.0), "clip 2 (b.mp4)");
    past.out = 4.5;
    EditItem backwards = Item(Clip(8, 8, {25, 1}, 4.0), "clip 2 (b.mp4)");
    backwards.in = 2;
    backwards.out = 1;
    const EditItem a = Item(Clip(8, 8, {25, 1}, 4.0), "clip 1 (a.mp4)");
    const EditItem c = Item(Clip(8, 8, {25, 1}, 4.0), "clip 3 (c.mp4)");
    struct Case {
        EditItem middle;
        double duration;
        const char* message;
    };
    // An "in" at the very end leaves nothing to show, so it is refused like one beyond it. With
    // "in" at 2, the range given for "out" starts at 2. The 1.5 s still is 38 frames at 25 fps and
    // its two transitions need 50; the missing 12 frames are the 0.48 s in the message. The 0.5 s
    // still has 13 frames and cannot hold even one.
    const Case cases[] = {
        {late, 1, "clip 2 (b.mp4): \"in\" 4 s is outside it (0..4 s)"},
        {past, 1, "clip 2 (b.mp4): \"out\" 4.5 s is outside it (0..4 s)"},
        {backwards, 1, "clip 2 (b.mp4): \"out\" 1 s is outside it (2..4 s)"},
        {Still(1.5, "clip 2 (s.png)"), 1,
         "clip 2 (s.png, 1.52 s) is 0.48 s too short for its two transitions (1 s and 1 s)"},
        {Still(0.5, "clip 2 (s.png)"), 1, "--duration 1 is longer than clip 2 (s.png, 0.52 s)"},
        {Still(0.01, "clip 2 (s.png)"), 1, "clip 2 (s.png): a still of 0.01 s is shorter"},
    };
    for (const Case& k : cases) {
        try {
            PlanJoin({a, k.middle, c}, {Transition(k.duration), Transition(k.duration)}, {25, 1},
                     std::nullopt);
            ADD_FAILURE() << k.message;
        } catch (const Failure& f) {
            EXPECT_EQ(f.kind(), FailureKind::kUsage);
            EXPECT_NE(std::string(f.what()).find(k.message), std::string::npos) << f.what();
        }
    }
}

TEST(PlanTable, ListsEachRangeWithItsSourceOrTransition) {
    EditItem trimmed = Item(Clip(8, 8, {25, 1}, 10.0), "clip 2 (b.mp4)");
    trimmed.in = 2.0;
    trimmed.out = 4.0;
    const std::vector<EditItem> items = {Item(Clip(8, 8, {25, 1}, 2.0), "clip 1 (a.mp4)"), trimmed,
                                         Still(3, "clip 3 (s.png)")};
    TransitionSettings eased = Transition(0.5);
    eased.ease = ParseEase("ease-in", "ease");
    eased.settings = {{kIdReverse, true}, {kIdCenter, Point{{30, true}, {100, false}}}};
    eased.low_quality = true;
    const std::vector<TransitionSettings> t = {Transition(1), eased};
    // Clip 2 starts at frame 25 and ends at 75. The second transition is 12.5 frames, rounded to
    // 13, so it starts at frame 62, or 2.480 s, and lasts 0.520 s. Clip 2 appears alone from
    // source time 3.000 because the first second after its trim at 2.0 is spent in the first
    // transition. The still ends at 62 + 75 = 137.
    const JoinPlan p = PlanJoin(items, t, {25, 1}, std::nullopt);
    EXPECT_EQ(PlanTable(p, items, t),
              "      from         to  what\n"
              "     0.000      1.000  clip 1 (a.mp4)  0.000..1.000 s\n"
              "     1.000      2.000  transition 1.000 s, linear, quality high\n"
              "     2.000      2.480  clip 2 (b.mp4)  3.000..3.480 s\n"
              "     2.480      3.000  transition 0.520 s, ease-in, reverse, center 30%,100, "
              "quality low\n"
              "     3.000      5.480  clip 3 (s.png)  still\n"
              "total 5.480 s: 137 frames at 25 fps\n");
    // A cut keeps its row in the table, with equal start and end times, although it takes up no
    // frames.
    const std::vector<TransitionSettings> cuts = {Transition(0), Transition(0)};
    const JoinPlan cut = PlanJoin(items, cuts, {25, 1}, std::nullopt);
    EXPECT_NE(PlanTable(cut, items, cuts).find("     2.000      2.000  cut\n"), std::string::npos);
}

// The decoding pieces of a track, each with its first sample on the time line.
std::vector<std::pair<int64_t, const SoundPiece*>> Decoded(const std::vector<SoundPiece>& track) {
    std::vector<std::pair<int64_t, const SoundPiece*>> pieces;
    // The position moves on over silent pieces too, which have an empty decode list, so a decoding
    // piece after a gap gets its true start. The pointers refer into the track, which must outlive
    // the result.
    int64_t at = 0;
    for (const SoundPiece& p : track) {
        if (!p.decode.empty()) pieces.emplace_back(at, &p);
        at += p.samples;
    }
    return pieces;
}

int64_t Length(const std::vector<SoundPiece>& track) {
    int64_t n = 0;
    for (const SoundPiece& p : track) n += p.samples;
    return n;
}

// The filter graph a piece's decoder runs.
std::string FilterOf(const SoundPiece& p) {
    // Gives an empty string when the option is missing or is the last argument, so a search in the
    // result fails instead of reading past the end.
    const auto at = std::find(p.decode.begin(), p.decode.end(), "-filter_complex");
    return at != p.decode.end() && at + 1 != p.decode.end() ? *(at + 1) : "";
}

// Counts near the probe's limits: a year at 1000000/1001 fps, at 768 kHz.
TEST(MixSound, CountsSamplesExactlyForLongClips) {
    ClipInfo a = Clip(8, 8, {1000000, 1001}, 31535999.0);
    a.has_audio = true;
    a.sample_rate = 768000;
    a.channel_layout = "stereo";
    const std::vector<EditItem> items = {Item(a, "A"), Item(a, "B")};
    const JoinPlan p = PlanJoin(items, {Transition(1)}, a.rate, std::nullopt);
    const SoundMix mix = MixSound(p, items, AudioCurve::kEqualPower);
    // A's 31535999 s at 768 kHz, as a whole number of its frames:
    // 1001/1000000 s at 768000 Hz is 768768/1000 samples.
    const int64_t a_samples = (p.items[0].frames * 768768 * 2 + 1000) / 2000;
    EXPECT_GT(a_samples, 0);
    const auto a_pieces = Decoded(mix.tracks[0]);
    ASSERT_EQ(a_pieces.size(), 1u);
    EXPECT_EQ(a_pieces[0].second->samples, a_samples);
    // The comma is part of the search so that a longer number beginning with the same digits does
    // not match.
    EXPECT_NE(FilterOf(*a_pieces[0].second).find("whole_len=" + std::to_string(a_samples) + ","),
              std::string::npos)
        << FilterOf(*a_pieces[0].second);
}

// Every piece of sound starts and ends where the plan's frames put it, over
// twenty clips as over two; crossfades span the transitions, and each track
// holds one item at a time, so that only the items of one crossfade sound at
// once.
TEST(MixSound, PiecesFollowThePlanWithoutDrift) {
    std::vector<EditItem> items;
    // The clips vary in length, rate, layout and presence of sound. Clip 5 has the most channels
    // but the lower rate, so the mix has to choose its rate and its layout separately.
    for (int k = 0; k < 20; ++k) {
        ClipInfo c = Clip(8, 8, {30000, 1001}, 1.37 + 0.01 * k);
        c.has_audio = k % 3 != 1;  // some without sound
        c.sample_rate = k % 2 ? 44100 : 48000;
        c.channel_layout = k == 5 ? "5.1" : "stereo";
        c.channels = k == 5 ? 6 : 2;
        items.push_back(Item(c, "clip"));
        items.back().path = "clip" + std::to_string(k) + ".mp4";
    }
    const std::vector<TransitionSettings> t(19, Transition(0.4));
    const JoinPlan p = PlanJoin(items, t, {30000, 1001}, std::nullopt);
    const SoundMix mix = MixSound(p, items, AudioCurve::kLinear);
    // The highest rate, the layout of the most channels.
    EXPECT_EQ(mix.sample_rate, 48000);
    EXPECT_EQ(mix.layout, "5.1");
    // A frame lasts 1601.6 samples, rounded to the nearest: frame 1 falls at 1602 and frame 2 at
    // 3203. Lengths below are differences of two such positions, since rounding a length by itself
    // would let pieces drift from the frames.
    auto at = [&](int64_t frame) { return (frame * 1001 * 48000 * 2 + 30000) / 60000; };
    for (int track = 0; track < 2; ++track) {
        // Both tracks run for the whole plan, with silence filling the places where they have no
        // item.
        EXPECT_EQ(Length(mix.tracks[track]), at(p.total)) << track;
        const auto decoded = Decoded(mix.tracks[track]);
        size_t next = 0;
        // Items alternate between the tracks, even ones on the first and odd ones on the second,
        // so neighbours can overlap in a crossfade.
        for (int k = track; k < 20; k += 2) {
            // An item without sound has no decoding piece; next stays put, and the following piece
            // must still start at its own place.
            if (!items[k].info.has_audio) continue;
            ASSERT_LT(next, decoded.size()) << k;
            const auto [from, piece] = decoded[next++];
            const PlannedItem& it = p.items[k];
            EXPECT_EQ(from, at(it.start)) << k;
            const int64_t length = at(it.start + it.frames) - at(it.start);
            EXPECT_EQ(piece->samples, length) << k;
            EXPECT_NE(
                std::find(piece->decode.begin(), piece->decode.end(), MediaUrl(items[k].path)),
                piece->decode.end())
                << k;
            const std::string filter = FilterOf(*piece);
            EXPECT_NE(filter.find("sample_rates=48000:channel_layouts=5.1"), std::string::npos);
            if (k > 0) {
                // The fade in spans the transition from the previous item, and the first item has
                // none. The linear curve appears as ffmpeg's "tri".
                const int64_t in = at(it.start + p.transitions[k - 1].frames) - at(it.start);
                EXPECT_NE(filter.find("t=in:ss=0:ns=" + std::to_string(in) + ":curve=tri"),
                          std::string::npos)
                    << filter;
            }
            if (k < 19) {
                // The fade out is measured back from the item's end, so its start within the piece
                // is the length less the fade. The last item has no transition after it.
                const int64_t out =
                    at(it.start + it.frames) - at(it.start + it.frames - p.transitions[k].frames);
                EXPECT_NE(filter.find("t=out:ss=" + std::to_string(length - out) +
                                      ":ns=" + std::to_string(out) + ":curve=tri"),
                          std::string::npos)
                    << filter;
            }
        }
        // No decoding pieces may be left over beyond the items that have sound.
        EXPECT_EQ(next, decoded.size());
    }
    const ClipInfo mute = Clip(8, 8, {25, 1}, 2);
    const std::vector<EditItem> silent = {Item(mute, "A"), Item(mute, "B")};
    // When neither clip has sound the mix is empty, not two tracks of silence.
    EXPECT_TRUE(MixSound(PlanJoin(silent, {Transition(1)}, {25, 1}, std::nullopt), silent,
                         AudioCurve::kEqualPower)
                    .empty());
}

}  // namespace
}  // namespace dravelin::tool
