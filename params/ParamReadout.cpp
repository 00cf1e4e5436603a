/*
 * Reads parameter values from the host by borrowing one parameter at a time: check out, convert,
 * check in. The public readers differ only in index, time and a small lambda that picks the union
 * member matching the parameter's type. WithCheckedOut keeps the two host calls paired.
 */
#include <cstring>

#include "params/Params.h"

namespace dravelin {

namespace {

// The record is cleared first, so a failed check-out reads as zero; results of
// check-out and check-in are deliberately not examined.
template <typename Read>
auto WithCheckedOut(const PF_InData* in_data, int32_t index, int32_t time, int32_t time_step,
                    uint32_t time_scale, Read read) {
    PF_ParamDef def;
    std::memset(&def, 0, sizeof def);
    in_data->inter.checkout_param(in_data->effect_ref, index, time, time_step, time_scale, &def);
    // The result must stand on its own: a lambda returning a pointer into def would leave it
    // dangling once this function ends.
    const auto value = read(def);
    in_data->inter.checkin_param(in_data->effect_ref, &def);
    return value;
}

template <typename Read>
auto AtCurrentTime(const PF_InData* in_data, int32_t index, Read read) {
    return WithCheckedOut(in_data, index, in_data->current_time, in_data->time_step,
                          in_data->time_scale, read);
}

}  // namespace

double ReadParamValue(const PF_InData* in_data, int32_t index, int32_t time, int32_t time_step,
                      uint32_t time_scale) {
    // The cast comes before the division so the fraction survives: a stored 32768 reads as 0.5.
    return WithCheckedOut(in_data, index, time, time_step, time_scale, [](const PF_ParamDef& d) {
        return static_cast<double>(d.u.fd.value) / PF_FIXED_ONE;
    });
}

CenterPoint ReadCenter(const PF_InData* in_data) {
    return AtCurrentTime(in_data, kParamCenter, [](const PF_ParamDef& d) {
        return CenterPoint{static_cast<double>(d.u.td.x_value) / PF_FIXED_ONE,
                           static_cast<double>(d.u.td.y_value) / PF_FIXED_ONE};
    });
}

bool ReadReverse(const PF_InData* in_data) {
    return AtCurrentTime(in_data, kParamReverse,
                         [](const PF_ParamDef& d) { return d.u.bd.value != 0; });
}

}  // namespace dravelin
