// The effect's command entry point, for hosts that link the effect in rather
// than load it.
#pragma once

#include "host/HostInterface.h"

extern "C" DRAVELIN_EXPORT PF_Err MainEntry(PF_Cmd cmd, PF_InData* in_data, PF_OutData* out_data,
                                            PF_ParamList params, PF_LayerDef* output, void* extra);
