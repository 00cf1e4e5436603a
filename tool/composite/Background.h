// What --background names, and pictures in floating point laid over it.
#pragma once

#include <optional>
#include <string>

#include "tool/image/Picture.h"

namespace dravelin::tool {

// What --background names: none, checker, a colour (a name, #RGB, #RRGGBB or
// #RRGGBBAA) or an image file.
struct Background {
    enum class Kind { kNone, kChecker, kColor, kFile } kind = Kind::kNone;
    float color[4] = {0, 0, 0, 0};  // straight RGBA, 0..1
    Picture picture;                // kFile: the image, at the size it was loaded for
};
// none, checker or a colour; nothing for any other text.
std::optional<Background> BackgroundWord(const std::string& text);
// Whether a picture over the background --background names may keep clear
// or partly clear pixels: none, a colour with alpha, or a file (its alpha is
// known only once read).
bool MayLeaveClearPixels(const std::string& text);
// The picture over the background, at the picture's size; a background image
// must be of that size. Float result; kNone returns the picture unchanged.
Picture OverBackground(const Picture& picture, const Background& background);
// Row y of a width x height picture, straight float RGBA 0..1, over the
// background in place; a background image must be of the picture's size.
void OverBackgroundRow(float* rgba, int32_t y, int32_t width, int32_t height,
                       const Background& background);

}  // namespace dravelin::tool
