// The render command: pixel format, then copy, clear or iterate through the
// host. Every host result comes back unchanged.
#pragma once

#include "host/HostInterface.h"
#include "render/RenderContext.h"

namespace dravelin {

// The output's pixel format, asked of "PF World Suite"; without the suite the
// world flags decide between 8 and 16 bits. Without an output world, or when
// the suite leaves it unanswered, the format is "badf".
PF_PixelFormat DetectPixelFormat(RenderContext& ctx);

// Renders the frame. 516 for an unsupported format (output untouched) or a
// missing iterate suite (thrown); otherwise the copy, fill or iterate result.
PF_Err RenderFrame(RenderContext& ctx);

}  // namespace dravelin
