// The effect's parameters: their definitions for the host, made from the
// setting rows, and their values at render time.
#pragma once

#include "host/HostInterface.h"
#include "params/ParamIndex.h"

namespace dravelin {

// Adds a parameter for each row the host lists, in row order. A refused
// add_param is returned at once; num_params is written only when all were
// added. Tests pass rows of their own.
PF_Err ParamsSetup(const PF_InData* in_data, PF_OutData* out_data, SettingRows rows = kSettingRows);

// The definition ParamsSetup hands to add_param for `row`: a fraction is a
// slider shown as a percentage, a point a point, a flag a checkbox whose
// label is the row's (a checkbox's name stays empty). The definition points
// at the row's label, so the row must outlive it.
PF_ParamDef MakeParamDef(const SettingRow& row);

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
