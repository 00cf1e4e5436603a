#include "frei0r/Settings.h"

#include <algorithm>
#include <cmath>

namespace dravelin::frei0r {

namespace {

struct ParamRow {
    const char* name;
    int type;
    const char* explanation;
};

// The names are what people type (melt, GStreamer's properties) and what MLT
// looks a value up by after its position, so they stay. frei0r has no title
// field: hosts that show the explanation get the effect's own titles from
// its first words, and the editors' descriptions show the titles.
constexpr ParamRow kParams[kMixerParamCount] = {
    {"completion", F0R_PARAM_DOUBLE, "Completion: how far the transition has run, from 0 to 1"},
    {"center_x", F0R_PARAM_DOUBLE,
     "Center X: horizontal centre of the wipe, as a fraction of the width"},
    {"center_y", F0R_PARAM_DOUBLE,
     "Center Y: vertical centre of the wipe, as a fraction of the height"},
    {"reverse", F0R_PARAM_BOOL, "Reverse Transition: the layer survives as a shrinking disc"},
    {"wipe_second", F0R_PARAM_BOOL,
     "Wipe Second Input: the second input is wiped off the first, not the first off the second"},
};

void Store(double& field, double value) {
    if (!std::isnan(value)) {
        field = std::clamp(value, 0.0, 1.0);
    }
}

// frei0r's bool is a double: true from one half up.
void Store(bool& field, double value) {
    if (!std::isnan(value)) {
        field = value >= 0.5;
    }
}

}  // namespace

int ParamCount(int plugin_type) {
    return plugin_type == F0R_PLUGIN_TYPE_MIXER2 ? kMixerParamCount : kFilterParamCount;
}

bool DescribeParam(int index, f0r_param_info_t* info) {
    if (index < 0 || index >= kMixerParamCount || info == nullptr) {
        return false;
    }
    info->name = kParams[index].name;
    info->type = kParams[index].type;
    info->explanation = kParams[index].explanation;
    return true;
}

void SetParam(Settings& settings, int index, const double* value) {
    if (value == nullptr) {
        return;
    }
    switch (index) {
        case 0:
            Store(settings.completion, *value);
            break;
        case 1:
            Store(settings.center_x, *value);
            break;
        case 2:
            Store(settings.center_y, *value);
            break;
        case 3:
            Store(settings.reverse, *value);
            break;
        case 4:
            Store(settings.wipe_second, *value);
            break;
        default:
            break;
    }
}

void GetParam(const Settings& settings, int index, double* value) {
    if (value == nullptr) {
        return;
    }
    switch (index) {
        case 0:
            *value = settings.completion;
            break;
        case 1:
            *value = settings.center_x;
            break;
        case 2:
            *value = settings.center_y;
            break;
        case 3:
            *value = settings.reverse ? 1.0 : 0.0;
            break;
        case 4:
            *value = settings.wipe_second ? 1.0 : 0.0;
            break;
        default:
            break;
    }
}

}  // namespace dravelin::frei0r
