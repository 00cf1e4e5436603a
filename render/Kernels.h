// The pixel functions the host's iterate suites call, one per direction and
// depth. refcon is the frame's WipeContext; each call writes only `out`.
//
// A pixel the kernel makes wholly transparent gets alpha 0 and nothing else:
// its colour channels keep whatever `out` held. Straight alpha makes that a
// valid transparent pixel, but a host that renders into an output world it
// used before must zero the world first (as a fresh one is), or those pixels
// carry the colour of an earlier frame into anything that reads colour
// without weighing it by alpha.
#pragma once

#include "host/HostInterface.h"

namespace dravelin {

PF_Err ForwardKernel8(void* refcon, int32_t x, int32_t y, PF_Pixel* in, PF_Pixel* out);
PF_Err ForwardKernel16(void* refcon, int32_t x, int32_t y, PF_Pixel16* in, PF_Pixel16* out);
PF_Err ForwardKernelFloat(void* refcon, int32_t x, int32_t y, PF_PixelFloat* in,
                          PF_PixelFloat* out);
PF_Err ReverseKernel8(void* refcon, int32_t x, int32_t y, PF_Pixel* in, PF_Pixel* out);
PF_Err ReverseKernel16(void* refcon, int32_t x, int32_t y, PF_Pixel16* in, PF_Pixel16* out);
PF_Err ReverseKernelFloat(void* refcon, int32_t x, int32_t y, PF_PixelFloat* in,
                          PF_PixelFloat* out);

}  // namespace dravelin
