// The join that keeps clips' coded video: which clips are copied and why
// the others are not, and the output spliced from their packets and from
// the stretches encoded again around the transitions.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tool/CopyPlan.h"
#include "tool/JoinPlan.h"
#include "tool/Progress.h"
#include "tool/Video.h"

namespace dravelin::tool {

struct CopyJob {
    CopyTarget target;
    std::vector<std::optional<VideoTrack>> tracks;  // per item; none when it is encoded
    CopyLayout layout;
    std::vector<std::string> lines;  // per item: what happens to it and why
    std::vector<std::string> paths;  // per item
    bool any = false;                // whether any clip is copied
};

// Decides what a join copies; nullopt in mode never. In always, a clip
// that cannot be copied is a Failure naming it and the reason.
std::optional<CopyJob> PlanCopy(CopyMode mode, const std::vector<EditItem>& items,
                                const JoinPlan& plan, const ClipInfo& frame,
                                const std::string& output);

// The lines --dry-run and --progress print: per clip, copied or encoded
// and why; the stretches encoded again; how the sound is made, when there
// is sound.
std::string CopyReport(const CopyJob& job, const JoinPlan& plan, bool sound);

// Renders output frames [from, to) of the plan into the encoder.
using RenderRange = std::function<void(int64_t from, int64_t to, VideoEncoder&, Progress&)>;

// Writes the join to path: each stretch to encode rendered into a scratch
// file in codec settings that match its copied neighbours, the sound of
// stream encoded once, and all of it spliced with the copied packets.
void WriteCopyJoin(const CopyJob& job, const RenderRange& render, const VideoStream& stream,
                   const std::string& path, const std::string& output, const JoinPlan& plan,
                   bool progress);

}  // namespace dravelin::tool
