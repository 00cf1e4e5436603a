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
// Distances are squared, in full-resolution square pixels from the centre.
struct WipeContext {
    double cx, cy;  // the centre
    // The ring between them is warped: forward, transparent within inner_r2
    // and the layer untouched beyond outer_r2; reverse, the other way round.
    double outer_r2;
    double inner_r2;
    // The alpha fades linearly in the squared distance across a band at the
    // edge of the transparent part: forward from inner_r2 out to fade_r2,
    // reverse from fade_r2 out to outer_r2. fade_k is 1 / the band's width.
    double fade_r2;
    double fade_k;
    // 1 / (outer_r2 - inner_r2): (d2 - inner_r2) * ring_k runs 0..1 across
    // the ring.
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
