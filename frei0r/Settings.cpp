/*
 * Turns setting rows into a flat list of parameters addressed by position, and moves values
 * between those positions and a map keyed by setting id. The constructor fixes the positions; Set
 * and Get resolve an index through At to a row and an axis, then to that row's map entry.
 */
#include "frei0r/Settings.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "frei0r/PluginTable.h"

namespace dravelin::frei0r {

namespace {

ParamInfo Whole(const SettingRow& row) {
    return {.id = row.name,
            .title = row.label,
            .explanation = std::string(row.label) + ": " + row.help,
            .row = &row,
            .axis = 0,
            .number = row.kind != SettingKind::kFlag};
}

ParamInfo Axis(const SettingRow& row, int axis) {
    const std::string title = std::string(row.label) + (axis == 0 ? " X" : " Y");
    return {.id = std::string(row.name) + (axis == 0 ? "_x" : "_y"),
            .title = title,
            .explanation = title + ": " + (axis == 0 ? row.help_x : row.help_y),
            .row = &row,
            .axis = axis,
            .number = true};
}

}  // namespace

// An id without a value reads as off; find, unlike operator[], adds no entry.
bool Settings::Flag(int32_t id) const {
    const auto value = values.find(id);
    return value != values.end() && value->second.x >= 0.5;
}

ParamList::ParamList(SettingRows rows, std::span<const int32_t> ids) : rows_(rows) {
    if (!RowsAreWhole(rows)) {
        throw std::invalid_argument("the setting rows are not whole");
    }
    // Passing this check lets the loop below dereference FindSetting's result without a null test.
    if (Frei0rParamCount(rows, ids) < 0) {
        throw std::invalid_argument("a plug-in names a setting frei0r does not show");
    }
    for (const int32_t id : ids) {
        const SettingRow& row = *FindSetting(rows, id);
        // A point takes two neighbouring positions: completion, center and reverse give completion
        // 0, center_x 1, center_y 2 and reverse 3.
        if (row.kind == SettingKind::kPoint) {
            params_.push_back(Axis(row, 0));
            params_.push_back(Axis(row, 1));
        } else {
            params_.push_back(Whole(row));
        }
    }
}

Settings ParamList::Defaults() const {
    Settings settings;
    settings.rows = rows_;
    for (int i = 0; i < count(); ++i) {
        const SettingRow& row = *params_[static_cast<size_t>(i)].row;
        // Set skips ids missing from the map, so the entry has to exist first. At a point's y it
        // already does, and keeps its x.
        settings.values[row.id];
        Set(settings, i, &row.initial);
    }
    return settings;
}

const ParamInfo* ParamList::At(int index) const {
    return index >= 0 && index < count() ? &params_[static_cast<size_t>(index)] : nullptr;
}

bool ParamList::Describe(int index, f0r_param_info_t* info) const {
    const ParamInfo* param = At(index);
    if (param == nullptr || info == nullptr) {
        return false;
    }
    info->name = param->id.c_str();
    info->type = param->type();
    info->explanation = param->explanation.c_str();
    return true;
}

void ParamList::Set(Settings& settings, int index, const double* value) const {
    const ParamInfo* param = At(index);
    // NaN has to stop here: std::clamp would pass it through, since every ordered comparison with
    // it is false.
    if (param == nullptr || value == nullptr || std::isnan(*value)) {
        return;
    }
    const SettingRow& row = *param->row;
    const auto setting = settings.values.find(row.id);
    if (setting == settings.values.end()) {
        return;
    }
    double& axis = param->axis == 0 ? setting->second.x : setting->second.y;
    // With a range of 0 to 1, a number 1.5 is stored as 1; a flag given 0.4 becomes 0, and 7
    // becomes 1.
    axis = param->number ? std::clamp(*value, row.min, row.max) : (*value >= 0.5 ? 1.0 : 0.0);
}

void ParamList::Get(const Settings& settings, int index, double* value) const {
    const ParamInfo* param = At(index);
    if (param == nullptr || value == nullptr) {
        return;
    }
    const auto setting = settings.values.find(param->row->id);
    const SettingValue stored = setting != settings.values.end() ? setting->second : SettingValue{};
    *value = param->axis == 0 ? stored.x : stored.y;
}

}  // namespace dravelin::frei0r
