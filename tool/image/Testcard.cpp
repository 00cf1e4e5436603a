/*
 * Draws the test picture by working out each pixel from its position alone: bars and ramps first,
 * then the grid, then the circle and the centre dot over them. Colours are chosen as floats from 0
 * to 1 and converted to 8 bits when stored. No pixel reads another, so the pool may draw the rows
 * in any order.
 */
#include "tool/image/Testcard.h"

#include <algorithm>
#include <cmath>

#include "pixel/Limits.h"
#include "pixel/Scales.h"

namespace dravelin::tool {

namespace {

struct Rgb {
    float r, g, b;
};

// Bars across the top two thirds, in the usual order of falling brightness.
constexpr Rgb kBars[] = {{0.75f, 0.75f, 0.75f}, {0.75f, 0.75f, 0.0f}, {0.0f, 0.75f, 0.75f},
                         {0.0f, 0.75f, 0.0f},   {0.75f, 0.0f, 0.75f}, {0.75f, 0.0f, 0.0f},
                         {0.0f, 0.0f, 0.75f}};

Rgb Background(float u, float v) {
    if (v < 2.0f / 3.0f) {
        // Seven bars of equal width: u = 0.5 gives 3.5, so bar 3, the green one. The min keeps a u
        // that rounds up to 1 inside the table.
        const int bar = std::min(6, static_cast<int>(u * 7.0f));
        return kBars[bar];
    }
    // Four ramps: grey, red, green, blue.
    const int band = std::min(3, static_cast<int>((v - 2.0f / 3.0f) * 12.0f));
    // Each band is a twelfth of the height: v = 0.8 gives about 1.6, so band 1, the red ramp.
    switch (band) {
        case 0:
            return {u, u, u};
        case 1:
            return {u, 0.0f, 0.0f};
        case 2:
            return {0.0f, u, 0.0f};
        default:
            return {0.0f, 0.0f, u};
    }
}

}  // namespace

Picture MakeTestcard(int32_t width, int32_t height, minihost::ThreadPool& pool) {
    Picture card(width, height, FileDepth::k8);
    const float cx = width * 0.5f;
    const float cy = height * 0.5f;
    const float radius = std::min(width, height) * 0.4f;
    const int32_t side = std::min(width, height);
    // Sizes follow the shorter side: at 1920x1080 lines are 4 pixels wide and cells 120. The lower
    // bounds keep lines visible on a tiny card and cell from being a zero divisor.
    const int32_t line = std::max(1, side / 270);
    const int32_t cell = std::max(4, side / 9);
    // Grid lines pass through the middle of the picture.
    auto on_grid = [&](int32_t v, int32_t mid) { return ((v - mid) % cell + cell) % cell < line; };
    pool.ForEachPiece(height, pixel::kRowsPerPiece, [&](int32_t y0, int32_t y1) {
        for (int32_t y = y0; y < y1; ++y) {
            for (int32_t x = 0; x < width; ++x) {
                const float px = x + 0.5f;
                const float py = y + 0.5f;
                Rgb c = Background(px / width, py / height);
                // Left of or above the middle the difference is negative, and % keeps its sign;
                // on_grid adds cell to bring it back, so -1 at a cell of 120 counts as 119.
                if (on_grid(x, width / 2) || on_grid(y, height / 2)) {
                    c = {1.0f, 1.0f, 1.0f};
                }
                const float d = std::hypot(px - cx, py - cy);
                if (std::fabs(d - radius) < static_cast<float>(line)) {
                    c = {1.0f, 1.0f, 1.0f};
                } else if (d < line * 3.0f) {
                    c = {0.0f, 0.0f, 0.0f};
                }
                float* p = card.pixel(x, y);
                p[0] = pixel::ConvertSample(c.r, 0, pixel::kFull8);
                p[1] = pixel::ConvertSample(c.g, 0, pixel::kFull8);
                p[2] = pixel::ConvertSample(c.b, 0, pixel::kFull8);
                p[3] = static_cast<float>(pixel::kFull8);
            }
        }
    });
    return card;
}

}  // namespace dravelin::tool
