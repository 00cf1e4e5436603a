// dravelin render: one frame.
#include "minihost/Host.h"
#include "tool/Commands.h"
#include "tool/Compose.h"
#include "tool/Failure.h"
#include "tool/Finish.h"
#include "tool/ImageFiles.h"
#include "tool/Session.h"

namespace dravelin::tool {

int RunRender(const Options& options) {
    CheckImageFormat(options.output);
    Effect effect(options);
    minihost::Instance instance = effect.NewInstance();
    Layer layer = LoadLayer(options);
    const Background background =
        LoadBackground(options.background, layer.world.width(), layer.world.height());
    SetParameters(instance, options, layer,
                  options.completion.value_or(DefaultCompletion(instance)),
                  options.reverse || DefaultReverse(instance));

    minihost::World output(layer.world.width(), layer.world.height(), layer.world.depth());
    if (PF_Err err = effect.host().Render(instance, SettingsFor(options), layer.world, output)) {
        throw Failure(EffectError(err, "while rendering"));
    }
    Picture picture;
    FinishPicture(effect.host().pool(), output, {layer.render_samples, &background}, picture);
    WriteImage(options.output, picture);
    return 0;
}

}  // namespace dravelin::tool
