// The values a frei0r host sets on one instance, and the calls that describe
// and set them by their place in the table of PluginTable.h.
#pragma once

#include "frei0r/Frei0r.h"

namespace dravelin::frei0r {

struct Settings {
    // Every parameter at its default in the table.
    Settings();

    double completion{};
    double center_x{};  // fractions of the frame
    double center_y{};
    bool reverse{};
    bool wipe_second{};  // the mixer's inputs swapped
};

// False for an index outside the table; *info is then untouched.
bool DescribeParam(int index, f0r_param_info_t* info);
// Values out of range are clamped, values that are not numbers ignored, and
// indexes outside the table too.
void SetParam(Settings& settings, int index, const double* value);
void GetParam(const Settings& settings, int index, double* value);

}  // namespace dravelin::frei0r
