// The effect's settings as a host sets them for a frame without keys.
// Outside the host library, which knows parameters only by their index: this
// is where the stand-in host meets the effect's rows.
#pragma once

#include <cstdint>
#include <map>

#include "host/Fixed.h"
#include "minihost/ParamStore.h"
#include "params/ParamIndex.h"
#include "params/SettingRows.h"

namespace minihost {

// Values by setting id. A fraction or flag as the rows say; a point in layer
// pixels at the render's resolution.
struct EffectSettings {
    dravelin::SettingRows rows = dravelin::kSettingRows;
    std::map<int32_t, dravelin::SettingValue> values;
};

// Each value the host lists goes to its parameter; a setting the host does not
// list is ignored, and one left out keeps what the store holds.
inline void SetEffectSettings(ParamStore& params, const EffectSettings& settings) {
    for (const auto& [id, value] : settings.values) {
        const dravelin::SettingRow* row = dravelin::FindSetting(settings.rows, id);
        const int32_t index = dravelin::HostIndex(settings.rows, id);
        if (row == nullptr || index < 0) continue;
        switch (row->kind) {
            case dravelin::SettingKind::kFraction:
                params.SetValue(index, {dravelin::ToFixed(value.x), 0});
                break;
            case dravelin::SettingKind::kPoint:
                params.SetValue(index, {dravelin::ToFixed(value.x), dravelin::ToFixed(value.y)});
                break;
            case dravelin::SettingKind::kFlag:
                params.SetValue(index, {value.x >= 0.5 ? 1 : 0, 0});
                break;
        }
    }
}

}  // namespace minihost
