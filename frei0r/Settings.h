// A plug-in's frei0r parameters, made from the setting rows it names, and the
// values a frei0r host sets on one instance through them.
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "frei0r/Frei0r.h"
#include "params/SettingRows.h"

namespace dravelin::frei0r {

// Values by setting id: a fraction or flag in x (a flag 0 or 1), a point in x
// and y as fractions of the frame.
struct Settings {
    SettingRows rows = kSettingRows;
    std::map<int32_t, SettingValue> values;

    bool Flag(int32_t id) const;
};

// One frei0r parameter: a setting, or one axis of a point.
struct ParamInfo {
    // What people type (melt, GStreamer's properties) and what MLT looks a
    // value up by after its position: the row's name, a point's with _x or _y.
    std::string id;
    // The row's label, a point's with X or Y.
    std::string title;
    // frei0r has no title field: the explanation frei0r gives starts with the
    // title (hosts that show it get the effect's own titles from its first
    // words), and the editors' panels show it.
    std::string explanation;
    const SettingRow* row;
    int axis;     // a point's: 0 for x, 1 for y
    bool number;  // a flag otherwise, which frei0r passes as a number too

    int type() const { return number ? F0R_PARAM_DOUBLE : F0R_PARAM_BOOL; }
};

class ParamList {
public:
    // The parameters of the settings `ids`, in their order. Throws
    // std::invalid_argument for rows that are not whole (RowsAreWhole) and
    // for an id that is not a row frei0r shows.
    ParamList(SettingRows rows, std::span<const int32_t> ids);

    int count() const { return static_cast<int>(params_.size()); }
    const std::vector<ParamInfo>& params() const { return params_; }
    // Every parameter at its row's default.
    Settings Defaults() const;

    // False for an index outside the list; *info is then untouched. The
    // texts live as long as the list.
    bool Describe(int index, f0r_param_info_t* info) const;
    // Values out of range are clamped; values that are not numbers, indexes
    // outside the list and settings that `settings` holds no value for (it
    // starts from Defaults) are ignored. Never allocates.
    void Set(Settings& settings, int index, const double* value) const;
    void Get(const Settings& settings, int index, double* value) const;

private:
    const ParamInfo* At(int index) const;

    SettingRows rows_;
    std::vector<ParamInfo> params_;
};

}  // namespace dravelin::frei0r
