// dravelin render: one frame.
#include "minihost/Host.h"
#include "tool/Commands.h"
#include "tool/Compose.h"
#include "tool/Failure.h"
#include "tool/ImageFiles.h"
#include "tool/Session.h"

namespace dravelin::tool {

int RunRender(const Options& options) {
    CheckImageFormat(options.output);
    Effect effect(options);
    minihost::Instance instance = effect.NewInstance();
    Layer layer = LoadLayer(options, effect.host().pool());
    const Background background =
        LoadBackground(options.background, layer.world.width(), layer.world.height());
    WriteImage(options.output, RenderPicture(effect, instance, layer, options, background));
    return 0;
}

}  // namespace dravelin::tool
