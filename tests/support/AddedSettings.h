// What a new setting would be: one more row of each kind, in every place a
// setting can be, for the tests that a row added to a copy of the table
// reaches the host, the tool, the preview, frei0r and the editors' files with
// no other edit. The fraction's slider is not its valid range, so that the
// host's two are told apart.
#pragma once

#include <cstdint>
#include <iterator>
#include <span>
#include <vector>

#include "params/SettingRows.h"

namespace dravelin::test {

inline constexpr int32_t kIdGrain = 101;
inline constexpr int32_t kIdFocus = 102;
inline constexpr int32_t kIdMirror = 103;

inline constexpr unsigned kEverywhere = kInHost | kInTool | kInEdit | kInPreview | kInFrei0r;

inline constexpr SettingRow kAddedGrain = {.id = kIdGrain,
                                           .name = "grain",
                                           .label = "Grain",
                                           .help = "how much film grain shows",
                                           .kind = SettingKind::kFraction,
                                           .initial = 0.25,
                                           .max = 2,
                                           .slider_min = 0.1,
                                           .slider_max = 1.5,
                                           .places = kEverywhere};
inline constexpr SettingRow kAddedFocus = {.id = kIdFocus,
                                           .name = "focus",
                                           .label = "Focus",
                                           .help = "where the grain is finest",
                                           .kind = SettingKind::kPoint,
                                           .initial = 0.25,
                                           .places = kEverywhere,
                                           .help_x = "across the frame",
                                           .help_y = "down the frame"};
inline constexpr SettingRow kAddedMirror = {.id = kIdMirror,
                                            .name = "mirror",
                                            .label = "Mirror",
                                            .help = "the wipe mirrored left to right",
                                            .kind = SettingKind::kFlag,
                                            .places = kEverywhere};

inline constexpr SettingRow kAddedSettings[] = {kAddedGrain, kAddedFocus, kAddedMirror};
static_assert(RowsAreWhole(kAddedSettings));

// The effect's rows with `added` after them, as a new row goes.
inline std::vector<SettingRow> RowsWith(std::span<const SettingRow> added = kAddedSettings) {
    std::vector<SettingRow> rows(std::begin(kSettingRows), std::end(kSettingRows));
    rows.insert(rows.end(), added.begin(), added.end());
    return rows;
}

inline std::vector<SettingRow> RowsWith(const SettingRow& added) { return RowsWith({&added, 1}); }

}  // namespace dravelin::test
