#pragma once

#include "host/HostInterface.h"
#include "host/SuiteHolder.h"

namespace dravelin {

// One render command's view of the host, built on MainEntry's stack. The
// suite holder comes first among the owned members so that a host without a
// basic suite fails the render before anything is read or written.
struct RenderContext {
    RenderContext(PF_InData* in, PF_OutData* out, PF_ParamList p, PF_EffectWorld* out_world,
                  PF_EffectWorld* in_world)
        : in_data(in),
          out_data(out),
          params(p),
          output(out_world),
          input(in_world),
          suites(in->pica_basicP) {}

    PF_InData* in_data;
    PF_OutData* out_data;
    PF_ParamList params;
    PF_EffectWorld* output;
    PF_EffectWorld* input;
    SuiteHolder suites;
    PF_PixelFormat pixel_format = PF_PixelFormat_badf;
};

}  // namespace dravelin
