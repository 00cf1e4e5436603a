// The effect's three parameters: their definitions for the host, and their
// values at render time.
#pragma once

#include "host/HostInterface.h"
#include "params/ParamIndex.h"

namespace dravelin {

// Adds "Completion", "Center" and "Reverse Transition" in that order. A refused
// add_param is returned at once; num_params is written only when all three
// were added.
PF_Err ParamsSetup(const PF_InData* in_data, PF_OutData* out_data);

// The definitions ParamsSetup hands to add_param, for hosts and tests.
PF_ParamDef MakeCompletionDef();
PF_ParamDef MakeCenterDef();
PF_ParamDef MakeReverseDef();

// Checks out parameter `index` at the given time, reads its 16.16 value as a
// double (value / 65536) and checks it in again.
double ReadParamValue(const PF_InData* in_data, int32_t index, int32_t time, int32_t time_step,
                      uint32_t time_scale);

struct CenterPoint {
    double x;  // layer pixels at the current resolution
    double y;
};

// "Center" and "Reverse Transition" at in_data's current time.
CenterPoint ReadCenter(const PF_InData* in_data);
bool ReadReverse(const PF_InData* in_data);

}  // namespace dravelin
