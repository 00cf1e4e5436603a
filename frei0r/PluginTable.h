// The two frei0r plug-ins, written once, each naming by id the settings it
// shows (params/SettingRows.h). The plug-ins register from this table, and
// the build fills the Kdenlive descriptions, the Shotcut filter folder and the
// package's description in from it (DescriptionGen.cpp), so no second copy
// can drift. The order of a plug-in's ids is public: hosts address its
// parameters by position (ffmpeg's list, the editors' projects), so new ids
// are only ever appended.
#pragma once

#include <cstdint>
#include <span>

#include "entry/Identity.h"
#include "frei0r/Frei0r.h"
#include "params/SettingRows.h"

namespace dravelin::frei0r {

inline constexpr const char* kAuthor = "Ombrelle effects team";

struct PluginInfo {
    const char* file;  // without ".so"; MLT's service is frei0r.<file>
    // What every host and editor lists it as: frei0r has no separate title,
    // and GStreamer names its element after it.
    const char* name;
    int plugin_type;          // F0R_PLUGIN_TYPE_FILTER or F0R_PLUGIN_TYPE_MIXER2
    const char* explanation;  // what it does, in an editor's words
    // The settings it shows, in the order of its parameters; a point is two,
    // its x and its y.
    std::span<const int32_t> settings;
};

inline constexpr int32_t kFilterSettings[] = {kIdCompletion, kIdCenter, kIdReverse};
inline constexpr int32_t kMixerSettings[] = {kIdCompletion, kIdCenter, kIdReverse, kIdWipeSecond};

inline constexpr PluginInfo kFilter = {.file = "dravelin",
                                       .name = identity::kName,
                                       .plugin_type = F0R_PLUGIN_TYPE_FILTER,
                                       .explanation =
                                           "The clip warps outward from a centre, opening a "
                                           "hole onto what lies under it.",
                                       .settings = kFilterSettings};
// With two inputs, it can swap them too. Kdenlive 22.12 finds a
// transition by the words of its name only, so the name holds the two that
// people search for.
inline constexpr PluginInfo kMixer = {
    .file = "dravelin_mix",
    .name = "Quav Dravelin Wipe Transition",
    .plugin_type = F0R_PLUGIN_TYPE_MIXER2,
    .explanation = "The outgoing clip warps outward from a centre, opening onto the incoming clip.",
    .settings = kMixerSettings};
inline constexpr PluginInfo kPlugins[] = {kFilter, kMixer};

// How many frei0r parameters the settings `ids` make; -1 when one of them is
// not a row frei0r shows, or is named twice.
constexpr int Frei0rParamCount(SettingRows rows, std::span<const int32_t> ids) {
    int count = 0;
    for (size_t i = 0; i < ids.size(); ++i) {
        const SettingRow* row = FindSetting(rows, ids[i]);
        if (row == nullptr || (row->places & kInFrei0r) == 0) return -1;
        for (size_t j = 0; j < i; ++j) {
            if (ids[j] == ids[i]) return -1;
        }
        count += row->kind == SettingKind::kPoint ? 2 : 1;
    }
    return count;
}
static_assert(Frei0rParamCount(kSettingRows, kFilterSettings) > 0);
static_assert(Frei0rParamCount(kSettingRows, kMixerSettings) > 0);

}  // namespace dravelin::frei0r
