/*
 * Turns the probed items and their transitions into frame positions on one output time line, then
 * derives the dry run's table and the sound mix from them. PlanJoin comes first: it sizes each
 * item, checks and shortens through PlanTransitions, and only then assigns start positions.
 * PlanTable and MixSound read that plan by index, so they need the same items, in the same order,
 * that it was made from. Positions stay whole frames throughout; seconds are computed for text and
 * samples for sound. Edits that cannot be laid out end as usage errors.
 */
#include "tool/commands/JoinPlan.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "tool/base/Failure.h"
#include "tool/base/Text.h"
#include "tool/cli/Ease.h"
#include "tool/media/Probe.h"
#include "tool/media/RawFrames.h"
#include "tool/media/SoundCopy.h"

namespace dravelin::tool {

namespace {

std::string Seconds3(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", seconds);
    return text;
}

// The settings as the plan shows them: the flags set, then the values given.
std::string SettingsText(const GivenSettings& settings) {
    // Every entry begins with ", " so that PlanTable can append the result straight after the
    // ease, and an empty result adds nothing.
    std::string flags, values;
    for (const auto& [id, value] : settings) {
        const SettingRow* row = FindSetting(kSettingRows, id);
        if (row == nullptr) continue;
        if (const bool* flag = std::get_if<bool>(&value)) {
            if (*flag) flags += ", " + std::string(row->name);
        } else {
            values += ", " + std::string(row->name) + " " + SettingText(value);
        }
    }
    return flags + values;
}

// One piece of a sound track: an item's sound, or silence.
struct TrackPiece {
    int item = -1;  // -1: silence
    int64_t samples = 0;
    // In samples at the output's sample rate, as is the length; fade_out is counted back from the
    // piece's end. 0 means no fade.
    int64_t fade_in = 0, fade_out = 0;
};

// ffmpeg's arguments decoding an item's piece: its sound on the plan's time
// line, in the output's format, with its fades.
std::vector<std::string> PieceDecode(const TrackPiece& piece, const EditItem& item,
                                     const JoinPlan& plan, const SoundFormat& format,
                                     AudioCurve curve) {
    const std::string rate = std::to_string(format.sample_rate);
    const std::string length = std::to_string(piece.samples);
    // The trim as a sample count: a first frame of 50 at 25 fps is 2 s, so 96000 samples at 48000
    // Hz.
    const int64_t skip =
        SamplesIn(plan.items[static_cast<size_t>(piece.item)].first, plan.rate, format.sample_rate);
    // On the file's time line, as the picture is: sound that starts late
    // starts with silence.
    std::string f = "[0:a:0]aresample=first_pts=0,aformat=sample_fmts=flt:sample_rates=" + rate +
                    ":channel_layouts=" + format.layout;
    // atrim leaves the timestamps as they were, so asetpts restarts them at zero; the fades below
    // are placed from the piece's own start.
    if (skip > 0) f += ",atrim=start_sample=" + std::to_string(skip) + ",asetpts=PTS-STARTPTS";
    // The pair makes the piece exactly `length` samples: apad fills sound that ends early with
    // silence, atrim cuts what runs over. Pieces follow each other by count in their track, so a
    // short one would pull everything after it forward.
    f += ",apad=whole_len=" + length + ",atrim=end_sample=" + length;
    // qsin gains keep the summed power constant, about 0.707 each halfway; tri gains add up to
    // one, 0.5 each halfway.
    const char* shape = curve == AudioCurve::kEqualPower ? "qsin" : "tri";
    if (piece.fade_in > 0) {
        f += ",afade=t=in:ss=0:ns=" + std::to_string(piece.fade_in) + ":curve=" + shape;
    }
    if (piece.fade_out > 0) {
        // Placed so that the fade ends with the piece: 24000 samples of fade in a piece of 96000
        // start at sample 72000.
        f += ",afade=t=out:ss=" + std::to_string(piece.samples - piece.fade_out) +
             ":ns=" + std::to_string(piece.fade_out) + ":curve=" + shape;
    }
    return {"ffmpeg",
            "-nostdin",
            "-hide_banner",
            "-loglevel",
            "error",
            "-vn",
            "-i",
            MediaUrl(item.path),
            "-filter_complex",
            f + "[p]",
            "-map",
            "[p]",
            "-c:a",
            "pcm_f32le",
            "-f",
            "f32le",
            "pipe:1"};
}
}  // namespace

namespace {

// An item's frames at the output's rate, from its trims or a still's length.
PlannedItem PlanItem(const EditItem& it, const Ratio& rate) {
    PlannedItem planned;
    if (it.still) {
        planned.frames = FramesIn(it.still_seconds, rate);
        if (planned.frames < 1) {
            throw UsageError(it.name + ": a still of " + FormatNumber(it.still_seconds) +
                             " s is shorter than one frame at " + FormatNumber(rate.value()) +
                             " fps");
        }
        // `first` stays 0, as a still has no source time; `start` is left to PlanJoin for stills
        // and clips alike.
        return planned;
    }
    const double length = it.info.seconds;
    if (it.in < 0 || it.in >= length) {
        throw UsageError(it.name + ": \"in\" " + FormatNumber(it.in) + " s is outside it (0.." +
                         FormatSeconds(length) + " s)");
    }
    const double end = it.out.value_or(length);
    // An "out" may pass the probed length by up to half an output frame, 0.02 s at 25 fps, so a
    // time rounded to the frame grid is still accepted.
    const double half_frame = 0.5 / rate.value();
    if (it.out && (*it.out <= it.in || *it.out > length + half_frame)) {
        throw UsageError(it.name + ": \"out\" " + FormatNumber(*it.out) + " s is outside it (" +
                         FormatNumber(it.in) + ".." + FormatSeconds(length) + " s)");
    }
    planned.first = FramesIn(it.in, rate);
    // Both ends are converted from clip time and then subtracted, so a piece ending at 5 s and
    // another starting at 5 s in the same clip meet at the same source frame. "in" 2 and "out" 5
    // at 25 fps give first 50 and 75 frames. A trim of less than a frame still shows one.
    planned.frames = std::max<int64_t>(1, FramesIn(end, rate) - planned.first);
    return planned;
}

// "A (2 s)", "clip 3 (c.mp4, 2 s)"
std::string WithLength(const JoinPlan& p, const std::vector<EditItem>& items, size_t k) {
    const std::string& name = items[k].name;
    const std::string length = FormatSeconds(p.Seconds(p.items[k].frames)) + " s";
    if (!name.empty() && name.back() == ')') {
        return name.substr(0, name.size() - 1) + ", " + length + ")";
    }
    return name + " (" + length + ")";
}

// Each transition's frames, none longer than either neighbour, and no two
// overlapping inside one item; with `offset`, the first item cut where its
// transition ends.
void PlanTransitions(JoinPlan& p, const std::vector<EditItem>& items,
                     const std::vector<TransitionSettings>& transitions,
                     std::optional<double> offset) {
    const size_t n = items.size();
    for (size_t k = 0; k + 1 < n; ++k) {
        const TransitionSettings& t = transitions[k];
        // A reference into the plan: the assignment below stores the length that the later checks
        // and PlanJoin read.
        int64_t& d = p.transitions[k].frames;
        d = FramesIn(t.duration, p.rate);
        // A duration of 0 is a cut and passes with no frames; a positive one that comes to no
        // frame is refused instead of turning into a cut.
        if (t.duration > 0 && d < 1) {
            throw UsageError(t.name + " is shorter than one frame at " +
                             FormatNumber(p.rate.value()) + " fps");
        }
        for (const size_t side : {k, k + 1}) {
            if (d > p.items[side].frames) {
                throw UsageError(t.name + " is longer than " + WithLength(p, items, side));
            }
        }
    }
    if (offset) {
        const int64_t o = FramesIn(*offset, p.rate);
        const int64_t d = p.transitions[0].frames;
        if (o < 0 || o + d > p.items[0].frames) {
            throw UsageError("--offset " + FormatNumber(*offset) + " plus " + transitions[0].name +
                             " ends after " + WithLength(p, items, 0));
        }
        // With 100 frames at 25 fps, an offset of 2 s and a transition of 25 frames, the item
        // keeps 50 + 25 = 75 frames. This has to happen before PlanJoin adds up the starts.
        p.items[0].frames = o + d;
    }
    // Only inner items have two transitions; the first and last were covered by the check against
    // each neighbour. A sum equal to the item's frames is allowed, and the item is then never seen
    // alone. Two transitions of 25 frames in an item of 40 are 10 frames too many, 0.4 s at 25
    // fps.
    for (size_t k = 1; k + 1 < n; ++k) {
        const int64_t both = p.transitions[k - 1].frames + p.transitions[k].frames;
        if (both > p.items[k].frames) {
            throw UsageError(WithLength(p, items, k) + " is " +
                             FormatSeconds(p.Seconds(both - p.items[k].frames)) +
                             " s too short for its two transitions (" +
                             FormatSeconds(p.Seconds(p.transitions[k - 1].frames)) + " s and " +
                             FormatSeconds(p.Seconds(p.transitions[k].frames)) + " s)");
        }
    }
}

}  // namespace

// Needs at least one item, since n - 1 is unsigned and the total reads the last item, and a
// transition for each neighbouring pair. With an offset there must be a first transition to apply
// it to.
JoinPlan PlanJoin(const std::vector<EditItem>& items,
                  const std::vector<TransitionSettings>& transitions, const Ratio& rate,
                  std::optional<double> offset) {
    JoinPlan p;
    p.rate = rate;
    const size_t n = items.size();
    for (const EditItem& it : items) p.items.push_back(PlanItem(it, rate));
    p.transitions.resize(n - 1);
    PlanTransitions(p, items, transitions, offset);
    int64_t start = 0;
    for (size_t k = 0; k < n; ++k) {
        p.items[k].start = start;
        if (k + 1 < n) {
            // The next item starts where the transition does, which makes the overlap. Items of
            // 100 and 75 frames with a transition of 25 put both at frame 75 and total 150. A cut
            // has 0 frames, so the next item starts right at this one's end.
            p.transitions[k].start = start + p.items[k].frames - p.transitions[k].frames;
            start = p.transitions[k].start;
        }
    }
    p.total = p.items[n - 1].start + p.items[n - 1].frames;
    return p;
}

std::string RateText(const Ratio& rate) {
    return rate.den == 1 ? std::to_string(rate.num) : rate.Text();
}

std::string PlanTable(const JoinPlan& plan, const std::vector<EditItem>& items,
                      const std::vector<TransitionSettings>& transitions) {
    std::string table = "      from         to  what\n";
    auto row = [&](int64_t from, int64_t to, const std::string& what) {
        std::string line = Seconds3(plan.Seconds(from));
        // The size test keeps the unsigned subtraction from wrapping when a time is wider than its
        // column.
        line.insert(0, line.size() < 10 ? 10 - line.size() : 0, ' ');
        std::string end = Seconds3(plan.Seconds(to));
        end.insert(0, end.size() < 10 ? 10 - end.size() : 0, ' ');
        table += line + " " + end + "  " + what + "\n";
    };
    for (size_t k = 0; k < items.size(); ++k) {
        const PlannedItem& it = plan.items[k];
        // The part of the item outside its transitions, counted from the item's own start. An item
        // at start 75 with first 50, 75 frames and transitions of 25 on both sides is alone over
        // 25..50: at 25 fps the row reads 4.000 to 5.000, with clip times 3.000..4.000.
        const int64_t alone_from = k == 0 ? 0 : plan.transitions[k - 1].frames;
        const int64_t alone_to =
            it.frames - (k + 1 < items.size() ? plan.transitions[k].frames : 0);
        // An item that its transitions cover entirely gets no row of its own.
        if (alone_to > alone_from) {
            std::string what = items[k].name + "  ";
            if (items[k].still) {
                what += "still";
            } else {
                what += Seconds3(plan.Seconds(it.first + alone_from)) + ".." +
                        Seconds3(plan.Seconds(it.first + alone_to)) + " s";
            }
            row(it.start + alone_from, it.start + alone_to, what);
        }
        if (k + 1 == items.size()) break;
        const PlannedTransition& t = plan.transitions[k];
        const TransitionSettings& wanted = transitions[k];
        if (t.frames == 0) {
            row(t.start, t.start, "cut");
            continue;
        }
        std::string what =
            "transition " + Seconds3(plan.Seconds(t.frames)) + " s, " + EaseText(wanted.ease);
        what += SettingsText(wanted.settings);
        what += wanted.low_quality ? ", quality low" : ", quality high";
        row(t.start, t.start + t.frames, what);
    }
    table += "total " + Seconds3(plan.Seconds(plan.total)) + " s: " + std::to_string(plan.total) +
             " frames at " + RateText(plan.rate) + " fps\n";
    return table;
}

std::optional<SoundFormat> SoundFormatOf(const std::vector<EditItem>& items) {
    std::optional<SoundFormat> format;
    int32_t most = 0;
    for (const EditItem& it : items) {
        if (!it.info.has_audio) continue;
        // Made at the first item with sound, so the result stays unset when none has any. The
        // default sample rate acts as a floor for the maximum taken below.
        if (!format) format = SoundFormat{};
        format->sample_rate = std::max(format->sample_rate, it.info.sample_rate);
        const int32_t channels = it.info.channels > 0 ? it.info.channels : 2;
        // The layout comes from the item with the most channels, and the strict comparison lets
        // the earlier one win a tie. An unknown channel count was taken as 2 above.
        if (channels > most) {
            most = channels;
            format->layout = it.info.channel_layout.empty() ? "stereo" : it.info.channel_layout;
        }
    }
    return format;
}

SoundMix MixSound(const JoinPlan& plan, const std::vector<EditItem>& items, AudioCurve curve) {
    const std::optional<SoundFormat> format = SoundFormatOf(items);
    if (!format) return {};
    const int32_t rate = format->sample_rate;
    auto at = [&](int64_t frame) { return SamplesIn(frame, plan.rate, rate); };
    // Neighbours never sound at once but over their transition, so the
    // items of even and odd index make two tracks of pieces and silence;
    // their sum is the sound. Sample counts come from frame positions on the
    // whole plan, so none drifts.
    SoundMix mix{rate, format->layout, {}};
    // How far each track is filled, in samples of the whole output.
    int64_t ends[2] = {0, 0};
    auto silence = [](std::vector<SoundPiece>& track, int64_t samples) {
        if (samples <= 0) return;
        // An empty decode marks silence, so adjoining gaps grow one piece instead of adding
        // another.
        if (!track.empty() && track.back().decode.empty()) {
            track.back().samples += samples;
        } else {
            track.push_back({{}, samples});
        }
    };
    for (size_t k = 0; k < items.size(); ++k) {
        const PlannedItem& it = plan.items[k];
        std::vector<SoundPiece>& track = mix.tracks[k % 2];
        int64_t& end = ends[k % 2];
        const int64_t from = at(it.start), to = at(it.start + it.frames);
        // The gap cannot be negative: items k and k + 2 would overlap only if the two transitions
        // of the item between them were longer than it, which PlanTransitions refuses.
        silence(track, from - end);
        end = to;
        if (!items[k].info.has_audio) {
            silence(track, to - from);
            continue;
        }
        TrackPiece piece{static_cast<int>(k), to - from, 0, 0};
        // Fades too are differences of positions on the whole plan. This fade-in and the previous
        // item's fade-out span the same two frame positions, so they have the same sample count
        // even where a frame is no whole number of samples, such as 1601.6 at 48000 Hz and
        // 30000/1001 fps. After a cut both are 0 and PieceDecode adds no fade.
        if (k > 0) piece.fade_in = at(it.start + plan.transitions[k - 1].frames) - from;
        if (k + 1 < items.size()) {
            piece.fade_out = to - at(it.start + it.frames - plan.transitions[k].frames);
        }
        track.push_back({PieceDecode(piece, items[k], plan, *format, curve), piece.samples});
    }
    // Fills both tracks to the same total, including a second track that got no item at all.
    for (int t = 0; t < 2; ++t) silence(mix.tracks[t], at(plan.total) - ends[t]);
    return mix;
}
}  // namespace dravelin::tool
