/*
 * Makes one frame from start to finish: the options' parameters go onto the instance before the
 * host renders the layer into a world made for this call, which is then read out as a picture over
 * the background.
 */
#include "tool/frames/RenderPicture.h"

#include "tool/base/Failure.h"
#include "tool/frames/WorldToOutput.h"
#include "tool/session/Parameters.h"
#include "tool/session/RenderSettings.h"

namespace dravelin::tool {

Picture RenderPicture(Effect& effect, minihost::Instance& instance, Layer& layer,
                      const Options& options, const Background& background,
                      const minihost::InputTables* tables) {
    SetParameters(instance, options, layer);
    minihost::World output(layer.world.width(), layer.world.height(), layer.world.depth());
    if (PF_Err err = effect.host().Render(instance, SettingsFor(options), layer.world, output,
                                          nullptr, tables)) {
        throw Failure(EffectError(err, "while rendering"));
    }
    Picture picture;
    // clear is left false: this world ends with the call, so resetting its rows would be wasted.
    WorldToPicture(output, {layer.render_samples, &background}, picture, effect.host().pool());
    return picture;
}

}  // namespace dravelin::tool
