// Operations on whole pictures in floating point: scaling and compositing
// over a background.
#pragma once

#include <optional>
#include <string>

#include "tool/Pixels.h"

namespace dravelin::tool {

// Scaled to width x height, filtered with premultiplied alpha so that
// transparent pixels do not bleed their colour. Float result.
Picture Resize(const Picture& picture, int32_t width, int32_t height);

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
// Reads a background file once, scaled to width x height. Fails with a usage
// error for a word that is neither a colour nor a file.
Background LoadBackground(const std::string& text, int32_t width, int32_t height,
                          uint64_t memory_limit);

// The picture over the background, at the picture's size (a background image
// of another size is scaled). Float result; kNone returns the picture
// unchanged.
Picture Composite(const Picture& picture, const Background& background);
// Row y of a width x height picture, straight float RGBA 0..1, over the
// background in place; a background image must be of the picture's size.
void CompositeRow(float* rgba, int32_t y, int32_t width, int32_t height,
                  const Background& background);

}  // namespace dravelin::tool
