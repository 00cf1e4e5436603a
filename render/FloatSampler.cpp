/*
 * Blends the four pixels around a position, weighting each by its bilinear share times its alpha,
 * then divides the colour sums by the summed alpha. Neighbours that PixelAt finds outside the
 * world add nothing, so alpha fades at the border without darkening the colour.
 */
#include "render/FloatSampler.h"

#include <cstddef>

#include "host/Fixed.h"

namespace dravelin {

namespace {

const PF_PixelFloat* PixelAt(const PF_EffectWorld* world, int32_t x, int32_t y) {
    if (x < 0 || y < 0 || x >= world->width || y >= world->height) {
        return nullptr;
    }
    // Widened before multiplying, so the byte offset of a far row cannot overflow 32 bits.
    const auto* row = static_cast<const unsigned char*>(world->data) +
                      static_cast<std::ptrdiff_t>(y) * world->rowbytes;
    return reinterpret_cast<const PF_PixelFloat*>(row) + x;
}

}  // namespace

void SampleFloatBilinear(const PF_EffectWorld* world, PF_Fixed x, PF_Fixed y, PF_PixelFloat* out) {
    // x >> 16 is floor for negative positions too; the low 16 bits are the
    // weight of the right (lower) neighbour.
    const int32_t x0 = x >> 16;
    const int32_t y0 = y >> 16;
    // For x = -16384 (-0.25), x0 is -1 and wx is 0.75, so column 0 gets three quarters.
    const double wx = FromFixed(x & 0xFFFF);
    const double wy = FromFixed(y & 0xFFFF);
    const double weights[4] = {(1 - wx) * (1 - wy), wx * (1 - wy), (1 - wx) * wy, wx * wy};
    const int32_t xs[4] = {x0, x0 + 1, x0, x0 + 1};
    const int32_t ys[4] = {y0, y0, y0 + 1, y0 + 1};

    double a = 0, r = 0, g = 0, b = 0;
    for (int i = 0; i < 4; ++i) {
        const PF_PixelFloat* p = PixelAt(world, xs[i], ys[i]);
        // Skipping zero weights also keeps an infinite or NaN neighbour out of the sums.
        if (p == nullptr || weights[i] == 0) {
            continue;
        }
        const double wa = weights[i] * p->alpha;
        a += wa;
        r += wa * p->red;
        g += wa * p->green;
        b += wa * p->blue;
    }
    if (a == 0) {
        *out = PF_PixelFloat{0, 0, 0, 0};
        return;
    }
    *out = PF_PixelFloat{static_cast<float>(a), static_cast<float>(r / a),
                         static_cast<float>(g / a), static_cast<float>(b / a)};
}

}  // namespace dravelin
