// Which of a join's frames can keep their coded form: for each clip whether
// its stream can go into the output unchanged, and then the output as runs
// of copied packets and stretches to encode again around the transitions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tool/cli/CopyMode.h"
#include "tool/media/Codecs.h"
#include "tool/media/Packets.h"
#include "tool/media/Probe.h"
#include "tool/media/Splice.h"

namespace dravelin::tool {

// What the output's video stream is: its codec's row and its frame.
struct CopyTarget {
    std::string codec;  // a row of Codecs; empty: the output's codec is never copied
    const CodecRow* row = nullptr;
    std::string container;          // the extension, for messages
    int32_t width = 0, height = 0;  // as stored, before rotation
    int rotation = 0;               // as VideoTrack's: the first video clip's
    Ratio rate, pixel_aspect;
    std::string refusal;  // why nothing is copied into this output, when codec is empty
};
// The target of an output path in `codec` (a row of Codecs) with the
// output's frame as shown; SetRotation then turns it to how it is stored.
CopyTarget TargetFor(const std::string& output, const std::string& codec, int32_t width,
                     int32_t height, const Ratio& rate, const Ratio& pixel_aspect);

void SetRotation(CopyTarget* target, int rotation);

// Why a clip's stream cannot be copied into the target, or "" when it can.
std::string CopyRefusal(const VideoTrack& track, const CopyTarget& target);

// One clip's stretch on the output's frames, from JoinPlan: output frames
// [start, start + frames) show its source frames from `first` on; the
// transitions take `lead` frames at its start and `tail` at its end.
struct CopySpan {
    int64_t start = 0, frames = 0, first = 0, lead = 0, tail = 0;
};

// A run of the output's frames [start, start + frames): a clip's packets
// copied, or frames encoded again.
struct Piece {
    int64_t start = 0, frames = 0;
    int item = -1;  // the clip copied, or -1 for frames encoded again
    // What to copy: packets of decode time in [first_dts, end_dts), shown at
    // output frame source frame + offset.
    int64_t first_dts = 0, end_dts = 0, offset = 0;
};

// The output's `total` frames as pieces in order. tracks[k] is span k's
// clip's packets, or nullptr when it is encoded again. A clip is copied from
// its first keyframe after its incoming transition (without the frames an
// open GOP's keyframe leads) to the last keyframe at or before its outgoing
// one (to its end when it has none), where decode order and display order
// agree; the rest is encoded. A copy piece shows no source frame before its
// start. why[k] says, for a clip with a track that got no piece, why not.
struct CopyLayout {
    std::vector<Piece> pieces;
    std::vector<std::string> why;
};
CopyLayout LayOutCopies(const std::vector<CopySpan>& spans,
                        const std::vector<const VideoTrack*>& tracks, int64_t total);

// One clip of a join as the copy sees it: its file, its name in messages,
// what was probed of it and its span of the output's frames.
struct CopyClip {
    std::string path;
    std::string name;
    bool still = false;
    ClipInfo info;
    CopySpan span;
};

// What a join keeps of its clips' coded video, and the stream it makes.
struct VideoCopy {
    CopyTarget target;
    VideoLabel label;                               // what the spliced video stream says of itself
    std::vector<std::string> notes;                 // lines on the output's form
    std::vector<std::optional<VideoTrack>> tracks;  // per clip; none when it is encoded
    CopyLayout layout;
    std::vector<std::string> why;  // per clip: why it is encoded; empty when it is copied
    std::vector<int> piece;        // per clip: its piece of the layout, or -1
    bool any = false;              // whether any clip is copied
};

// Decides which clips of an output of `total` frames in `frame` are copied
// into `output` in `codec`: a clip's stream is read only when its picture
// (its pixel aspect, colours and depth) matches the output's, and copied
// when its stream goes in unchanged and a cut falls between its
// transitions. In CopyMode::kAlways a clip that is not copied is a Failure
// naming it and the reason.
VideoCopy PlanVideoCopy(CopyMode mode, const std::vector<CopyClip>& clips, const ClipInfo& frame,
                        const std::string& output, const CodecRow& codec, int64_t total);

}  // namespace dravelin::tool
