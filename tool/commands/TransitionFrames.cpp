/*
 * Sets up the effect instance for one transition, then renders its frames one at a time.
 * MakeTransitionRender fixes the parameters, the time line and the completion keys;
 * RenderTransitionFrame only picks a time on that line, so both need the same rate. For each frame
 * the host renders a into out, and out is then laid over b in place.
 */
#include "tool/commands/TransitionFrames.h"

#include <string>

#include "tool/base/Failure.h"
#include "tool/composite/OverWorld.h"
#include "tool/session/Parameters.h"
#include "tool/session/RenderSettings.h"

namespace dravelin::tool {

std::unique_ptr<TransitionRender> MakeTransitionRender(Effect& effect,
                                                       const TransitionSettings& wanted,
                                                       const Options& render, const Layer& layer,
                                                       const Ratio& rate, int64_t frames,
                                                       PF_OutData* setup) {
    *setup = PF_OutData{};
    auto tr = std::make_unique<TransitionRender>(
        TransitionRender{wanted, effect.NewInstance(setup), minihost::RenderSettings{}});
    Options o = render;
    o.settings = wanted.settings;
    o.low_quality = wanted.low_quality;
    SetParameters(tr->instance, o, layer, {{kIdCompletion, 0.0}});
    // The host's time line counts the transition's frames: its frame k at
    // k * den / num s, within 32 bits whatever the clips' lengths (the
    // probe keeps a rate's parts within 32 bits).
    tr->settings = SettingsFor(o);
    tr->settings.time_step = static_cast<int32_t>(rate.den);
    tr->settings.time_scale = static_cast<uint32_t>(rate.num);
    if (wanted.ease.linear) {
        KeyCompletion(tr->instance, tr->settings, frames, 0.0, 1.0);
    } else {
        // An eased transition gets a key on each frame: 0 on frame 0, then the easing's value at k
        // / (frames - 1). With 5 frames, k = 1 asks for 0.25 and k = 4 for 1. A single frame skips
        // the loop, so the divisor is never zero.
        KeyCompletion(tr->instance, tr->settings, 1, 0.0, 0.0);
        for (int64_t k = 1; k < frames; ++k) {
            const double c =
                wanted.ease.At(static_cast<double>(k) / static_cast<double>(frames - 1));
            KeyCompletionAt(tr->instance, tr->settings, k, c);
        }
    }
    return tr;
}

void RenderTransitionFrame(minihost::Host& host, TransitionRender& render, int64_t k, int64_t at,
                           const Ratio& rate, minihost::World& a, const minihost::World& b,
                           minihost::World& out) {
    // A copy, so render's own settings keep their time; at 30000/1001, k = 2 gives 2002.
    minihost::RenderSettings settings = render.settings;
    settings.current_time = static_cast<int32_t>(k * rate.den);
    if (PF_Err err = host.Render(render.instance, settings, a, out)) {
        throw Failure(EffectError(err, "while rendering frame " + std::to_string(at)));
    }
    OverWorld(out, b, host.pool());
}

}  // namespace dravelin::tool
