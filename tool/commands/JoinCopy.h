// The join that keeps clips' coded video: the copy's plan over the join's
// plan (its rules are media's, in CopyPlan.h and SoundCopy.h), what
// --dry-run says of it, and the output spliced from the clips' packets and
// from the stretches encoded again around the transitions.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tool/base/Progress.h"
#include "tool/commands/JoinPlan.h"
#include "tool/media/CopyPlan.h"
#include "tool/media/SoundCopy.h"
#include "tool/media/Video.h"

namespace dravelin::tool {

struct CopyJob {
    VideoCodec codec = VideoCodec::kH264;  // the output's
    VideoCopy video;
    std::vector<std::string> lines;  // per item: what happens to it and why
    std::vector<std::string> paths;  // per item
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
                   AudioCurve curve, const std::string& path, const std::string& output,
                   const JoinPlan& plan, bool progress);

}  // namespace dravelin::tool
