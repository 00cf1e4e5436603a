// The render command: pixel format, then copy, clear or iterate through the
// host. Every host result comes back unchanged.
#pragma once

#include "host/HostInterface.h"
#include "render/RenderContext.h"

namespace dravelin {

// The output's pixel format, asked once of "PF World Suite" and cached in
// ctx.pixel_format; without the suite the world flags decide between 8 and
// 16 bits. Without an output world the format stays "badf".
PF_PixelFormat DetectPixelFormat(RenderContext& ctx);

// Renders the frame. 516 for an unsupported format (output untouched) or a
// missing iterate suite (thrown); otherwise the copy, fill or iterate result.
PF_Err RenderFrame(RenderContext& ctx);

}  // namespace dravelin
