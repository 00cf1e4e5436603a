// The float depth's sampler: the host offers none for float worlds.
#pragma once

#include "host/HostInterface.h"

namespace dravelin {

// Bilinear sample of a float world at a 16.16 layer position, pixel centres
// on whole numbers; straight colour weighted by alpha; transparent outside.
void SampleFloatBilinear(const PF_EffectWorld* world, PF_Fixed x, PF_Fixed y, PF_PixelFloat* out);

}  // namespace dravelin
