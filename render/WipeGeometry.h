// Wipe geometry: the frame's scale factors, and the decision between copying,
// clearing and running a kernel, in full-resolution square-pixel space.
#pragma once

#include "host/HostInterface.h"
#include "render/RenderContext.h"

namespace dravelin {

struct ScaleFactors {
    double sx, sy;  // layer pixel -> full-resolution square pixel
    double fx, fy;  // full-resolution square pixel -> 16.16 layer pixel
};

// The refcon of every kernel call; read-only while the host iterates.
struct WipeContext {
    double cx, cy;
    double outer_r2;
    double inner_r2;
    double fade_r2;
    double fade_k;
    double ring_k;
    double sx, sy, fx, fy;
    PF_SampPB samp;  // src is the input world, all else zero
    const PF_InData* in_data;
};

enum class WipeOutcome { Copy, Clear, Iterate };
enum class WipeDirection { Forward, Reverse };

struct WipePlan {
    WipeOutcome outcome;
    WipeDirection direction;
    WipeContext wipe;  // filled only for Iterate
};

// Throws PF_Err 516 when a ratio has a zero numerator or denominator: no
// finite geometry exists then.
ScaleFactors ComputeScaleFactors(const PF_InData* in_data);

// Reads the parameters at the current time and plans the frame.
WipePlan PrepareWipe(const RenderContext& ctx);

}  // namespace dravelin
