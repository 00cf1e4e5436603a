// The host's area sampler for 8- and 16-bit worlds.
//
// Positions are 16.16 layer pixels with pixel centres on whole numbers; pixel
// i covers [i - 0.5, i + 0.5). The sample is the box [x - rx, x + rx] x
// [y - ry, y + ry], each pixel weighted by the exact share of it the box
// covers (in 1/65536 of a pixel per axis). A zero radius on an axis stands
// for half a pixel there, which makes the zero-radius sample the bilinear
// blend of the four nearest pixels. Colours are straight: the colour is the
// alpha-weighted mean, and the alpha is the mean alpha over the whole box,
// outside the layer counting as transparent black. Both are rounded to
// nearest; all arithmetic is integer, so the result is exact.
#pragma once

#include "host/HostInterface.h"

namespace minihost {

// Samples `src` (whose pixels are Pixel) without any host state.
void AreaSample(const PF_EffectWorld* src, PF_Fixed x, PF_Fixed y, PF_Fixed x_radius,
                PF_Fixed y_radius, PF_Pixel* out);
void AreaSample(const PF_EffectWorld* src, PF_Fixed x, PF_Fixed y, PF_Fixed x_radius,
                PF_Fixed y_radius, PF_Pixel16* out);

}  // namespace minihost
