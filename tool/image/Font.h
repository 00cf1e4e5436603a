// A tiny built-in 5x7 bitmap font for the sheet's labels, so that labels do
// not depend on the fonts a machine happens to have.
#pragma once

#include <string>

#include "tool/image/Picture.h"

namespace dravelin::tool {

inline constexpr int kGlyphWidth = 5;
inline constexpr int kGlyphHeight = 7;

// Upper-case letters, digits and a few signs; lower case is drawn as upper
// case, anything else as '?'.
int TextWidth(const std::string& text, int scale);
// Draws into a float picture, top-left corner at (x, y); clipped.
void DrawText(Picture& picture, int x, int y, const std::string& text, int scale,
              const float rgba[4]);

}  // namespace dravelin::tool
