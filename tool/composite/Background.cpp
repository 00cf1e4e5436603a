/*
 * Lays straight float RGBA pictures over a checkerboard, one colour or an image. OverBackground
 * makes a float copy of the picture and passes it row by row to OverBackgroundRow, which works out
 * one background pixel at a time and composites in place. A row depends on no other row, so a
 * caller can also do them singly.
 */
#include "tool/composite/Background.h"

#include <algorithm>

#include "pixel/Over.h"
#include "pixel/Scales.h"

namespace dravelin::tool {

Background BackgroundOf(const BackgroundName& name) {
    Background bg;
    bg.kind = name.kind;
    std::copy(name.color, name.color + 4, bg.color);
    return bg;
}

void OverBackgroundRow(float* rgba, int32_t y, int32_t width, int32_t height,
                       const Background& background) {
    // The side of a checker square follows the picture's shorter side, 45 pixels at 1920x1080, and
    // is never under 4.
    const int32_t cell = std::max(4, std::min(width, height) / 24);
    const float* image =
        background.kind == Background::Kind::kFile ? background.picture.pixel(0, y) : nullptr;
    for (int32_t x = 0; x < width; ++x, rgba += 4) {
        float bg[4] = {0, 0, 0, 0};
        switch (background.kind) {
            case Background::Kind::kChecker: {
                const float v = ((x / cell + y / cell) % 2 == 0) ? 0.8f : 0.55f;
                bg[0] = bg[1] = bg[2] = v;
                bg[3] = 1.0f;
                break;
            }
            case Background::Kind::kColor:
                std::copy(background.color, background.color + 4, bg);
                break;
            // This is kFile's case. With kNone image is null, so that kind must be dealt with
            // earlier, as OverBackground does.
            default:
                std::copy(image + 4 * x, image + 4 * x + 4, bg);
                break;
        }
        pixel::OverFloat(rgba, bg, rgba);
    }
}

Picture OverBackground(const Picture& picture, const Background& background) {
    if (background.kind == Background::Kind::kNone) {
        return picture;
    }
    Picture out = Convert(picture, FileDepth::kFloat);
    for (int32_t y = 0; y < out.height; ++y) {
        OverBackgroundRow(out.pixel(0, y), y, out.width, out.height, background);
    }
    return out;
}

}  // namespace dravelin::tool
