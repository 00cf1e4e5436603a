// What `dravelin join` reads before it makes a frame: its clips and stills,
// from the command line or an edit file, probed and laid out in the plan,
// and the output's frame they are fitted into. The preview shows the same.
#pragma once

#include <string>
#include <vector>

#include "minihost/World.h"
#include "tool/cli/Options.h"
#include "tool/commands/EditFile.h"
#include "tool/commands/JoinColour.h"
#include "tool/commands/JoinPlan.h"
#include "tool/media/Codecs.h"
#include "tool/media/RawFrames.h"

namespace dravelin::tool {

// The transition the command line's options describe.
TransitionSettings CommonTransition(const Options& options);
// The clips and transitions of the command line or its edit file, unprobed.
Edit EditOf(const Options& options);

struct JoinEdit {
    std::vector<EditItem> items;
    std::vector<TransitionSettings> transitions;
    const CodecRow* codec = nullptr;  // the output's; null without an output
    EditColours colours;              // the output's signal and the render's depth
    ClipInfo frame;                   // the output's, in that signal
    JoinPlan plan;
};
// Probes the edit's files (each once) and plans the join; fails with the
// lines join gives for a file it cannot read, an output frame it cannot make
// or an edit it cannot make.
JoinEdit PlanEdit(const Edit& edit, const Options& options);

// A still's one frame, fitted as the decoders fit a clip's: straight RGBA
// on opaque black, in the frame's signal.
minihost::ZeroedBytes StillFrame(const EditItem& item, const ClipInfo& frame, FrameFormat format,
                                 uint64_t memory_limit);

}  // namespace dravelin::tool
