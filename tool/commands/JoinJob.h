// A join as one value, planned before anything is made: what it reads, how
// its frames are laid out and coloured, which clips it copies, what it
// encodes and the file it writes. `join --dry-run` prints it; the run
// executes it and decides nothing of its own.
#pragma once

#include <optional>
#include <string>

#include "tool/cli/Options.h"
#include "tool/commands/JoinCopy.h"
#include "tool/commands/JoinEdit.h"
#include "tool/media/Video.h"

namespace dravelin::tool {

struct JoinJob {
    JoinEdit edit;       // the items probed, the transitions, the output's frame and colours
    std::string output;  // empty: a dry run that writes nothing
    Options render;      // what the effect is loaded and set with
    VideoStream stream;  // what the encoder makes of the whole output; no sound when empty
    AudioCurve curve = AudioCurve::kEqualPower;
    std::optional<CopyJob> copy;  // unset: every frame is encoded
    bool progress = false;        // --progress: the plan told and the bar drawn off a terminal
};

// Plans the join the options ask for, with every check a user's input can
// fail made here: the output's path and folder, the clips and the edit file,
// the output's frame, the encoder's settings and the copy. Fails as join
// does, before any output exists.
JoinJob PlanJoinJob(const Options& options);

// The plan as `join --dry-run` prints it: the time line, the colours, and
// with an output what is copied, what is encoded and what is written.
std::string JoinJobText(const JoinJob& job);

// Makes the job's output.
void RunJoinJob(const JoinJob& job);

}  // namespace dravelin::tool
