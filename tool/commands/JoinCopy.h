// The join that keeps clips' coded video: which clips are copied and why
// the others are not, and the output spliced from their packets and from
// the stretches encoded again around the transitions.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tool/base/Progress.h"
#include "tool/commands/JoinPlan.h"
#include "tool/media/CopyPlan.h"
#include "tool/media/Splice.h"
#include "tool/media/Video.h"

namespace dravelin::tool {

// The sound copied outside the crossfades: runs of the clips' packets, and
// between them a chunk around each crossfade, encoded with one packet
// before it and some after so that the decoder's overlapping windows meet
// the same sound on both sides of each seam.
struct SoundChunk {
    size_t a = 0;                  // the outgoing item; the incoming is a + 1
    int64_t w0 = 0, w1 = 0;        // output samples encoded
    int64_t f0 = 0, f1 = 0;        // the crossfade, in output samples
    int64_t off_a = 0, off_b = 0;  // output sample minus source sample, per clip
};
struct SoundCopy {
    std::vector<SoundRun> runs;  // in order; a chunk's path is filled in when written
    std::vector<int> chunk;      // per run: its chunk, or -1 for copied packets
    std::vector<SoundChunk> chunks;
    std::vector<int64_t> shift;  // per item: samples its sound moves to keep whole packets
    int32_t sample_rate = 0;
    std::string layout;
    std::string why;  // when not empty, the sound is encoded whole, and why
};

struct CopyJob {
    VideoCodec codec = VideoCodec::kH264;  // the output's
    CopyTarget target;
    VideoLabel label;                               // what the spliced video stream says of itself
    std::vector<std::string> notes;                 // lines for --dry-run on the output's form
    std::vector<std::optional<VideoTrack>> tracks;  // per item; none when it is encoded
    CopyLayout layout;
    std::vector<std::string> lines;  // per item: what happens to it and why
    std::vector<std::string> paths;  // per item
    bool any = false;                // whether any clip is copied
    SoundCopy sound;                 // when the output has sound
    bool has_sound = false;
};

// Decides what a join copies; nullopt in mode never. In always, a clip
// that cannot be copied is a Failure naming it and the reason.
std::optional<CopyJob> PlanCopy(CopyMode mode, const std::vector<EditItem>& items,
                                const JoinPlan& plan, const ClipInfo& frame,
                                const std::string& output, const CodecRow& codec, bool has_sound);

// The lines --dry-run and --progress print: per clip, copied or encoded
// and why; the stretches encoded again; how the sound is made, when there
// is sound.
std::string CopyReport(const CopyJob& job, const JoinPlan& plan);

// Renders output frames [from, to) of the plan into the encoder.
using RenderRange = std::function<void(int64_t from, int64_t to, VideoEncoder&, Progress&)>;

// Writes the join to path: each stretch to encode rendered into a scratch
// file in codec settings that match its copied neighbours, the sound's
// chunks around the crossfades encoded (or, when it cannot be copied, the
// whole sound of stream, whose graph's inputs count from 0), and all of it
// spliced with the copied packets, on a thread of its own that copies while
// those are encoded and waits for each where it comes to it.
void WriteCopyJoin(const CopyJob& job, const RenderRange& render, const VideoStream& stream,
                   AudioCurve curve, const std::vector<EditItem>& items, const std::string& path,
                   const std::string& output, const JoinPlan& plan, bool progress);

}  // namespace dravelin::tool
