/*
 * Builds the host's parameter list: each maker gets a zeroed definition from Blank and fills the
 * union member that matches its type, and ParamsSetup hands the results to add_param. The makers
 * carry the ids, while the indices used for reading come from ParamIndex.h, so the two must stay
 * in step.
 */
#include <cstring>

#include "params/Params.h"

namespace dravelin {

namespace {

PF_ParamDef Blank(PF_ParamType type, const char* name, int32_t id) {
    PF_ParamDef def;
    std::memset(&def, 0, sizeof def);
    def.param_type = type;
    // strncpy writes no terminator when the name fills the array, so the last byte is set
    // separately; a longer name is cut.
    std::strncpy(def.name, name, sizeof def.name);
    def.name[sizeof def.name - 1] = '\0';
    def.uu.id = id;
    return def;
}

}  // namespace

PF_ParamDef MakeCompletionDef() {
    PF_ParamDef def = Blank(PF_Param_FIX_SLIDER, "Completion", kIdCompletion);
    PF_FixedSliderDef& fd = def.u.fd;
    fd.value = 0;
    fd.dephault = 0;
    fd.valid_min = 0;
    // The slider runs from 0 to 1 in 16.16, so half completion is stored as 32768.
    fd.valid_max = PF_FIXED_ONE;
    fd.slider_min = 0;
    fd.slider_max = PF_FIXED_ONE;
    fd.precision = 1;
    fd.display_flags = PF_ValueDisplayFlag_PERCENT;
    return def;
}

PF_ParamDef MakeCenterDef() {
    PF_ParamDef def = Blank(PF_Param_POINT, "Center", kIdCenter);
    PF_PointDef& td = def.u.td;
    // Point defaults are percentages of the layer: the middle.
    constexpr PF_Fixed kFifty = 50 * PF_FIXED_ONE;
    td.x_value = kFifty;
    td.y_value = kFifty;
    td.x_dephault = kFifty;
    td.y_dephault = kFifty;
    td.restrict_bounds = 0;
    return def;
}

PF_ParamDef MakeReverseDef() {
    // The checkbox's visible text is its label; the parameter name stays empty.
    PF_ParamDef def = Blank(PF_Param_CHECKBOX, "", kIdReverse);
    def.u.bd.value = 0;
    def.u.bd.dephault = 0;
    def.u.bd.u.nameptr = "Reverse Transition";
    return def;
}

PF_Err ParamsSetup(const PF_InData* in_data, PF_OutData* out_data) {
    // Array order is the order of adding and must follow ParamIndex.
    PF_ParamDef (*const makers[])() = {MakeCompletionDef, MakeCenterDef, MakeReverseDef};
    for (auto make : makers) {
        PF_ParamDef def = make();
        if (const PF_Err err = in_data->inter.add_param(in_data->effect_ref, -1, &def)) {
            return err;
        }
    }
    // Four, not three: the input layer at index 0 counts too.
    out_data->num_params = kParamCount;
    return PF_Err_NONE;
}

}  // namespace dravelin
