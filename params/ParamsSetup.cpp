/*
 * Turns setting rows into the host's parameter definitions and registers them. ParamsSetup walks
 * the rows in order, has MakeParamDef build each listed one through the maker for its kind, and
 * passes the result to add_param. Every maker starts from Blank, so a field it leaves unset
 * reaches the host as zero.
 */
#include <cstring>

#include "host/Fixed.h"
#include "params/Params.h"

namespace dravelin {

namespace {

PF_ParamDef Blank(PF_ParamType type, const char* name, int32_t id) {
    PF_ParamDef def;
    std::memset(&def, 0, sizeof def);
    def.param_type = type;
    // strncpy writes no terminator when the name fills the buffer, so the last byte is set by hand
    // and a longer name is cut.
    std::strncpy(def.name, name, sizeof def.name);
    def.name[sizeof def.name - 1] = '\0';
    def.uu.id = id;
    return def;
}

PF_ParamDef FractionDef(const SettingRow& row) {
    PF_ParamDef def = Blank(PF_Param_FIX_SLIDER, row.label, row.id);
    PF_FixedSliderDef& fd = def.u.fd;
    fd.value = ToFixed(row.initial);
    fd.dephault = fd.value;
    fd.valid_min = ToFixed(row.min);
    fd.valid_max = ToFixed(row.max);
    fd.slider_min = ToFixed(row.slider_min);
    fd.slider_max = ToFixed(row.slider_max);
    fd.precision = 1;
    fd.display_flags = PF_ValueDisplayFlag_PERCENT;
    return def;
}

PF_ParamDef PointDef(const SettingRow& row) {
    PF_ParamDef def = Blank(PF_Param_POINT, row.label, row.id);
    PF_PointDef& td = def.u.td;
    // The host takes a point's default as percentages of the layer.
    const PF_Fixed initial = ToFixed(row.initial * 100);
    // An initial of 0.5 becomes 50 here, the middle of both axes.
    td.x_value = initial;
    td.y_value = initial;
    td.x_dephault = initial;
    td.y_dephault = initial;
    td.restrict_bounds = 0;
    return def;
}

PF_ParamDef FlagDef(const SettingRow& row) {
    // The checkbox's visible text is its label; the parameter name stays empty.
    PF_ParamDef def = Blank(PF_Param_CHECKBOX, "", row.id);
    // One half counts as set: 0.5 gives 1, 0.49 gives 0.
    def.u.bd.value = row.initial >= 0.5 ? 1 : 0;
    def.u.bd.dephault = def.u.bd.value;
    def.u.bd.u.nameptr = row.label;
    return def;
}

}  // namespace

PF_ParamDef MakeParamDef(const SettingRow& row) {
    switch (row.kind) {
        case SettingKind::kFraction:
            return FractionDef(row);
        case SettingKind::kPoint:
            return PointDef(row);
        case SettingKind::kFlag:
            break;
    }
    return FlagDef(row);
}

PF_Err ParamsSetup(const PF_InData* in_data, PF_OutData* out_data, SettingRows rows) {
    for (const SettingRow& row : rows) {
        // A skipped row takes no index, just as in HostIndex; otherwise later parameters would be
        // read at the wrong place.
        if ((row.places & kInHost) == 0) continue;
        PF_ParamDef def = MakeParamDef(row);
        if (const PF_Err err = in_data->inter.add_param(in_data->effect_ref, -1, &def)) {
            return err;
        }
    }
    // The count includes the input layer, which is not added here: three listed rows give 4.
    out_data->num_params = HostParamCount(rows);
    return PF_Err_NONE;
}

}  // namespace dravelin
