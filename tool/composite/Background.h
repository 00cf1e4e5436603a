// The background a picture is laid over, and pictures in floating point laid
// over it.
#pragma once

#include "tool/base/BackgroundName.h"
#include "tool/image/Picture.h"

namespace dravelin::tool {

// What a BackgroundName names, ready to lay pictures over.
struct Background {
    using Kind = BackgroundName::Kind;
    Kind kind = Kind::kNone;
    float color[4] = {0, 0, 0, 0};  // straight RGBA, 0..1
    Picture picture;                // kFile: the image, at the size it was loaded for
};
// Its kind and colour; a file's picture is read by LoadBackground.
Background BackgroundOf(const BackgroundName& name);
// The picture over the background, at the picture's size; a background image
// must be of that size. Float result; kNone returns the picture unchanged.
Picture OverBackground(const Picture& picture, const Background& background);
// Row y of a width x height picture, straight float RGBA 0..1, over the
// background in place; a background image must be of the picture's size.
void OverBackgroundRow(float* rgba, int32_t y, int32_t width, int32_t height,
                       const Background& background);

}  // namespace dravelin::tool
