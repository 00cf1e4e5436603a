// Pictures scaled through the image module.
#pragma once

#include <cstdint>

#include "tool/image/Picture.h"

namespace dravelin::tool {

// Scaled to width x height, filtered with premultiplied alpha so that
// transparent pixels do not bleed their colour. Float result.
Picture Resize(const Picture& picture, int32_t width, int32_t height);

}  // namespace dravelin::tool
