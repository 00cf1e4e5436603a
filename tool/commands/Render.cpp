// dravelin render: one frame.
#include "minihost/Host.h"
#include "tool/base/Failure.h"
#include "tool/commands/Commands.h"
#include "tool/composite/Background.h"
#include "tool/frames/RenderPicture.h"
#include "tool/imageio/ImageCodec.h"
#include "tool/imageio/ImageFiles.h"
#include "tool/session/BackgroundFile.h"
#include "tool/session/Effect.h"
#include "tool/session/Layer.h"

namespace dravelin::tool {

int RunRender(const Options& options) {
    CheckImagePath(options.output);
    CheckOutputIsNoInput(options.output, options);
    Effect effect(options);
    const ImageModuleLoading loading;
    minihost::Instance instance = effect.NewInstance();
    Layer layer = LoadLayer(options, effect.host().pool());
    const Background background = LoadBackground(options.background, layer.world.width(),
                                                 layer.world.height(), options.memory_limit);
    const Picture picture = RenderPicture(effect, instance, layer, options, background);
    // WriteImage checks the format. With the module loading meanwhile, a
    // wrong extension costs one render, and every render saves the wait.
    WriteImage(options.output, picture);
    return 0;
}

}  // namespace dravelin::tool
