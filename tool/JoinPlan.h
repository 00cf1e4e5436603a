// How `dravelin join` lays clips and stills end to end: which output frame
// comes from which clip, where the transitions fall, where each picture sits
// in the output's frame, and the ffmpeg filters that decode the pictures and
// mix the sound to match. All of it in whole frames at the output's rate, so
// that nothing drifts over many clips.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tool/Options.h"
#include "tool/Probe.h"

namespace dravelin::tool {

// How completion runs over a transition's frames, as CSS's easing functions
// do: linear, or a cubic Bézier from (0,0) to (1,1) through two control
// points whose x lie in 0..1.
struct Ease {
    bool linear = true;
    double x1 = 0, y1 = 0, x2 = 1, y2 = 1;
    // Completion at time t in 0..1.
    double At(double t) const;
    bool operator==(const Ease&) const = default;
};
// "linear", "ease", "ease-in", "ease-out", "ease-in-out" or
// "cubic-bezier(x1,y1,x2,y2)"; a usage Failure naming `what` otherwise.
Ease ParseEase(const std::string& text, const std::string& what);

// One clip or still of the edit, as the user gave it and ffprobe or
// OpenImageIO read it.
struct EditItem {
    std::string path;
    bool still = false;
    ClipInfo info;              // a still's: its upright size, square pixels, no sound
    double in = 0;              // seconds into the clip where it starts
    std::optional<double> out;  // where it ends; the clip's end if unset
    double still_seconds = 3;   // how long a still shows
    std::string name;           // for messages: "A", "clip 3 (c.mp4)"
};

// One transition between two neighbours.
struct TransitionSettings {
    double duration = 1;  // seconds; 0 is a hard cut
    Ease ease;
    std::optional<bool> reverse;  // the effect's default if unset
    std::optional<Coordinate> center_x, center_y;
    bool low_quality = false;
    std::string name;  // for messages: "--duration 1", "transition 2's duration 1"
    bool operator==(const TransitionSettings& o) const {
        return duration == o.duration && ease == o.ease && reverse == o.reverse &&
               SameCoordinate(center_x, o.center_x) && SameCoordinate(center_y, o.center_y) &&
               low_quality == o.low_quality;
    }

private:
    static bool SameCoordinate(const std::optional<Coordinate>& a,
                               const std::optional<Coordinate>& b) {
        return a.has_value() == b.has_value() &&
               (!a || (a->value == b->value && a->percent == b->percent));
    }
};

// Item k shows output frames start .. start + frames - 1, its source frames
// first .. first + frames - 1 at the output's rate; transition k runs over
// frames start .. start + frames - 1, item k over item k + 1.
struct PlannedItem {
    int64_t start = 0, frames = 0, first = 0;
};
struct PlannedTransition {
    int64_t start = 0, frames = 0;
};
struct JoinPlan {
    Ratio rate;  // the output's
    std::vector<PlannedItem> items;
    std::vector<PlannedTransition> transitions;
    int64_t total = 0;
    double Seconds(int64_t frames) const {
        return static_cast<double>(frames) * static_cast<double>(rate.den) /
               static_cast<double>(rate.num);
    }
};

// Lays out items with transitions[k] between items k and k + 1, at `rate`.
// Each transition overlaps the end of its outgoing item; with `offset`
// (two items only) it starts that many seconds into the first, whose rest is
// dropped. A trim outside its clip, a transition of no whole frame, longer
// than a neighbour, or two transitions that overlap inside one item are usage
// Failures naming the item and by how much.
JoinPlan PlanJoin(const std::vector<EditItem>& items,
                  const std::vector<TransitionSettings>& transitions, const Ratio& rate,
                  std::optional<double> offset);

// The plan as the table `join --dry-run` prints: output time ranges, each with
// its clip and source times or its transition's settings, then the total.
std::string PlanTable(const JoinPlan& plan, const std::vector<EditItem>& items,
                      const std::vector<TransitionSettings>& transitions);

// Where a picture lands in the output's frame: as large as fits with its
// shape on screen kept, centred.
struct Placement {
    int32_t x = 0, y = 0, width = 0, height = 0;
};
Placement FitInside(const ClipInfo& frame, const ClipInfo& clip);

// Straight RGBA, 8 bits or 16 (little-endian) per channel: what the encoder
// takes, and what the render's worlds are made from.
enum class FrameFormat { kRgba8, kRgba16 };
// Bytes of one decoded frame.
size_t FrameBytes(FrameFormat format, int32_t width, int32_t height);

// Frames at rate that a decoder adds at most, holding the last, to a clip
// that runs short of its stated length.
int64_t HeldFrames(const Ratio& rate);

// ffmpeg's arguments (program name first) to decode `clip` at path into
// exactly `frames` raw frames on its standard output: at `frame`'s rate and
// size from `in` seconds on the file's time line, placed as FitInside says on
// black, the last frame held when the clip runs short by at most HeldFrames.
std::vector<std::string> DecoderArgs(const std::string& path, const ClipInfo& clip,
                                     const ClipInfo& frame, FrameFormat format, int64_t frames,
                                     double in = 0);

// The output's sound: the highest sample rate of the items with sound, and
// the channel layout of the one with the most channels (the first of those).
struct SoundFormat {
    int32_t sample_rate = 0;
    std::string layout;
};
std::optional<SoundFormat> SoundFormatOf(const std::vector<EditItem>& items);

// How two sounds cross over a transition: equal power keeps the loudness of
// unrelated sounds at the midpoint, where linear dips by 3 dB.
enum class AudioCurve { kEqualPower, kLinear };

// The sound of the join as an ffmpeg filter graph whose output is [sound]:
// each item's sound over its frames of the plan, crossfaded over each
// transition; an item without sound counts as silence. inputs[k] is item k's
// ffmpeg input (its first audio stream), or -1 when it has no sound. Empty
// when no item has sound.
std::string SoundGraph(const JoinPlan& plan, const std::vector<EditItem>& items,
                       const std::vector<int>& inputs, AudioCurve curve);

}  // namespace dravelin::tool
