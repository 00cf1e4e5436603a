// Renders many frames of one input. When the effect declares threaded
// rendering, as Dravelin does, several host renders run side by side, each of
// which the host's own pool iterates on many threads; otherwise one at a time.
#pragma once

#include <functional>
#include <vector>

#include "minihost/Host.h"
#include "tool/Progress.h"
#include "tool/Session.h"

namespace dravelin::tool {

struct FrameRequest {
    minihost::Instance* instance;
    minihost::RenderSettings settings;
};

// Called with each rendered frame on the thread that rendered it.
using FrameSink = std::function<void(size_t index, minihost::World& output)>;

// Renders every request into a world of the input's size and depth and passes
// it to sink: in index order when `ordered`, else as frames finish. The first
// error (an effect's error code or a sink's exception) stops the rest and is
// thrown here.
void RenderFrames(Effect& effect, minihost::World& input, const std::vector<FrameRequest>& requests,
                  bool ordered, const FrameSink& sink, Progress& progress);

}  // namespace dravelin::tool
