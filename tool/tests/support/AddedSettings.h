// The effect's rows and one more of each kind, in every place the tool reads:
// what a new setting would be, for the tests that it needs no other edit.
#pragma once

#include <iterator>
#include <vector>

#include "params/SettingRows.h"

namespace dravelin::tool {

inline constexpr int32_t kIdGrain = 101;
inline constexpr int32_t kIdFocus = 102;
inline constexpr int32_t kIdMirror = 103;

inline std::vector<SettingRow> RowsWithAddedSettings() {
    constexpr unsigned kEverywhere = kInTool | kInEdit | kInPreview;
    std::vector<SettingRow> rows(std::begin(kSettingRows), std::end(kSettingRows));
    rows.push_back({.id = kIdGrain,
                    .name = "grain",
                    .label = "Grain",
                    .help = "how much film grain shows",
                    .kind = SettingKind::kFraction,
                    .initial = 0.25,
                    .max = 2,
                    .places = kEverywhere});
    rows.push_back({.id = kIdFocus,
                    .name = "focus",
                    .label = "Focus",
                    .help = "where the grain is finest",
                    .kind = SettingKind::kPoint,
                    .initial = 0.25,
                    .places = kEverywhere});
    rows.push_back({.id = kIdMirror,
                    .name = "mirror",
                    .label = "Mirror",
                    .help = "the wipe mirrored left to right",
                    .kind = SettingKind::kFlag,
                    .places = kEverywhere});
    return rows;
}

}  // namespace dravelin::tool
