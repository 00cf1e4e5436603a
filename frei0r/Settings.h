// The values a frei0r host sets on one instance, and the table that describes
// them to the host. The order of the table is public: hosts address the
// parameters by index (ffmpeg's list), so new ones are only ever appended.
#pragma once

#include "frei0r/Frei0r.h"

namespace dravelin::frei0r {

struct Settings {
    double completion = 0.0;
    double center_x = 0.5;  // fractions of the frame
    double center_y = 0.5;
    bool reverse = false;
    bool wipe_second = false;  // the mixer's inputs swapped
};

// The table's rows; the filter, with one input, has all but the last.
inline constexpr int kMixerParamCount = 5;
inline constexpr int kFilterParamCount = kMixerParamCount - 1;

// The number of parameters of a plug-in of this frei0r type.
int ParamCount(int plugin_type);
// False for an index outside the table; *info is then untouched.
bool DescribeParam(int index, f0r_param_info_t* info);
// Values out of range are clamped, values that are not numbers ignored.
void SetParam(Settings& settings, int index, const double* value);
void GetParam(const Settings& settings, int index, double* value);

}  // namespace dravelin::frei0r
