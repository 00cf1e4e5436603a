// One render command's view of the host, built on MainEntry's stack.
#pragma once

#include "host/HostInterface.h"
#include "host/SuiteHolder.h"

namespace dravelin {

// Constructing the context builds its suite holder, which throws PF_Err 516
// when in_data or its basic suite is missing. So a RenderContext exists only
// over a usable basic suite: the render may ask `suites` for any suite
// without checking the host first, and nothing has been read or written when
// a host without one is refused. Every suite the render acquires is held here
// and released, in reverse order, when the context leaves scope, also during
// unwinding.
struct RenderContext {
    RenderContext(PF_InData* in, PF_EffectWorld* out_world, PF_EffectWorld* in_world)
        : in_data(in),
          output(out_world),
          input(in_world),
          suites(in != nullptr ? in->pica_basicP : nullptr) {}

    PF_InData* in_data;
    PF_EffectWorld* output;
    PF_EffectWorld* input;
    SuiteHolder suites;
};

}  // namespace dravelin
