// dravelin render: one frame.
#include "minihost/Host.h"
#include "tool/Commands.h"
#include "tool/Compose.h"
#include "tool/Failure.h"
#include "tool/ImageCodec.h"
#include "tool/ImageFiles.h"
#include "tool/Session.h"

namespace dravelin::tool {

int RunRender(const Options& options) {
    CheckImagePath(options.output);
    CheckOutputIsNoInput(options.output, options);
    Effect effect(options);
    const CodecLoading loading;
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
