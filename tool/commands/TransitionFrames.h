// One transition's frames as the join makes them: an effect instance whose
// completion is keyed over the transition's frames by its easing, and each
// frame the outgoing picture wiped off over the incoming one.
#pragma once

#include <cstdint>
#include <memory>

#include "minihost/Host.h"
#include "tool/cli/Options.h"
#include "tool/commands/JoinPlan.h"
#include "tool/session/Effect.h"
#include "tool/session/Layer.h"

namespace dravelin::tool {

struct TransitionRender {
    TransitionSettings wanted;
    minihost::Instance instance;
    minihost::RenderSettings settings;
};

// The instance for a transition of `frames` frames at `rate`, set up for
// layers like `layer` (its size before and after any downsampling) with
// render's options (the pixel aspect, the downsample ratio); setup gets the
// set-up's answer.
std::unique_ptr<TransitionRender> MakeTransitionRender(Effect& effect,
                                                       const TransitionSettings& wanted,
                                                       const Options& render, const Layer& layer,
                                                       const Ratio& rate, int64_t frames,
                                                       PF_OutData* setup);

// Frame k of the transition, output frame `at`: a rendered into out, laid
// over b.
void RenderTransitionFrame(minihost::Host& host, TransitionRender& render, int64_t k, int64_t at,
                           const Ratio& rate, minihost::World& a, const minihost::World& b,
                           minihost::World& out);

}  // namespace dravelin::tool
