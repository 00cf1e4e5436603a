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

#include "tool/cli/Ease.h"
#include "tool/cli/Options.h"
#include "tool/media/Probe.h"
#include "tool/media/SoundMix.h"

namespace dravelin::tool {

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
    GivenSettings settings;  // the effect's, by id; its defaults where unset
    bool low_quality = false;
    std::string name;  // for messages: "--duration 1", "transition 2's duration 1"
    bool operator==(const TransitionSettings& o) const {
        return duration == o.duration && ease == o.ease && settings == o.settings &&
               low_quality == o.low_quality;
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

// A rate as the plan's texts give it: "25", "30000/1001".
std::string RateText(const Ratio& rate);

// The plan as the table `join --dry-run` prints: output time ranges, each with
// its clip and source times or its transition's settings, then the total.
std::string PlanTable(const JoinPlan& plan, const std::vector<EditItem>& items,
                      const std::vector<TransitionSettings>& transitions);

// The output's sound format (see SoundFormat) of the items with sound.
std::optional<SoundFormat> SoundFormatOf(const std::vector<EditItem>& items);

// The sound of the join: each item's sound over its frames of the plan,
// crossfaded over each transition; an item without sound counts as
// silence. Empty when no item has sound.
SoundMix MixSound(const JoinPlan& plan, const std::vector<EditItem>& items, AudioCurve curve);

}  // namespace dravelin::tool
