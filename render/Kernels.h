// The pixel functions the host's iterate suites call, one per direction and
// depth. refcon is the frame's WipeContext; each call writes only `out`.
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
