// Effect libraries that misbehave in one way each, for the tool's error paths.
// Built once with DRAVELIN_FAKE_NO_ENTRY (exports no MainEntry) and once
// without (defines the three parameters, then fails every render with 4).
#include <cstring>

#include "host/HostInterface.h"

#if defined(DRAVELIN_FAKE_NO_ENTRY)

extern "C" DRAVELIN_EXPORT int NotAnEffect() { return 0; }

#else

namespace {

PF_Err Add(PF_InData* in, PF_ParamType type, int32_t id) {
    PF_ParamDef def;
    std::memset(&def, 0, sizeof def);
    def.param_type = type;
    def.uu.id = id;
    if (type == PF_Param_FIX_SLIDER) def.u.fd.valid_max = def.u.fd.slider_max = PF_FIXED_ONE;
    if (type == PF_Param_POINT) def.u.td.x_dephault = def.u.td.y_dephault = 50 << 16;
    return in->inter.add_param(in->effect_ref, -1, &def);
}

}  // namespace

extern "C" DRAVELIN_EXPORT PF_Err MainEntry(PF_Cmd cmd, PF_InData* in, PF_OutData* out,
                                            PF_ParamList, PF_LayerDef*, void*) {
    switch (cmd) {
        case PF_Cmd_PARAMS_SETUP:
            if (PF_Err e = Add(in, PF_Param_FIX_SLIDER, 1)) return e;
            if (PF_Err e = Add(in, PF_Param_POINT, 2)) return e;
            if (PF_Err e = Add(in, PF_Param_CHECKBOX, 3)) return e;
            out->num_params = 4;
            return PF_Err_NONE;
        case PF_Cmd_RENDER:
            return PF_Err_OUT_OF_MEMORY;
        default:
            return PF_Err_NONE;
    }
}

#endif
