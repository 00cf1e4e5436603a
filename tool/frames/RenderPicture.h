// One frame as the render command makes it.
#pragma once

#include "minihost/Host.h"
#include "tool/cli/Options.h"
#include "tool/composite/Background.h"
#include "tool/image/Picture.h"
#include "tool/session/Effect.h"
#include "tool/session/Layer.h"

namespace dravelin::tool {

// One frame as the render command makes it: the options' parameters set on
// the instance, rendered by the host and finished over the background.
// tables, if given, were made for layer.world.
Picture RenderPicture(Effect& effect, minihost::Instance& instance, Layer& layer,
                      const Options& options, const Background& background,
                      const minihost::InputTables* tables = nullptr);

}  // namespace dravelin::tool
