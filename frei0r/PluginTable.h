// The two frei0r plug-ins and their parameters, written once. The plug-ins
// register from this table, and the build fills the Kdenlive descriptions,
// the Shotcut filter folder and the package's description in from it
// (DescriptionGen.cpp), so no second copy can drift. The parameters' order
// is public: hosts address them by position (ffmpeg's list, the editors'
// projects), so new ones are only ever appended.
#pragma once

#include <iterator>

#include "entry/Identity.h"
#include "frei0r/Frei0r.h"
#include "frei0r/Settings.h"

namespace dravelin::frei0r {

struct ParamInfo {
    // What people type (melt, GStreamer's properties) and what MLT looks a
    // value up by after its position, so it stays.
    const char* id;
    // frei0r has no title field: the explanation frei0r gives starts with the
    // title (hosts that show it get the effect's own titles from its first
    // words), and the editors' panels show it.
    const char* title;
    // The field it sets: a number in [min, max], or a flag, which frei0r
    // passes as a number too, true from one half up.
    double Settings::*number = nullptr;
    bool Settings::*flag = nullptr;
    double initial = 0;  // the default
    double min = 0;
    double max = 1;
    const char* explanation;  // what the title leaves unsaid

    constexpr int type() const { return number != nullptr ? F0R_PARAM_DOUBLE : F0R_PARAM_BOOL; }
};

inline constexpr ParamInfo kParams[] = {
    {.id = "completion",
     .title = "Completion",
     .number = &Settings::completion,
     .initial = 0,
     .explanation = "how far the transition has run, from 0 to 1"},
    {.id = "center_x",
     .title = "Center X",
     .number = &Settings::center_x,
     .initial = 0.5,
     .explanation = "horizontal centre of the wipe, as a fraction of the width"},
    {.id = "center_y",
     .title = "Center Y",
     .number = &Settings::center_y,
     .initial = 0.5,
     .explanation = "vertical centre of the wipe, as a fraction of the height"},
    {.id = "reverse",
     .title = "Reverse Transition",
     .flag = &Settings::reverse,
     .explanation = "the layer survives as a shrinking disc"},
    {.id = "wipe_second",
     .title = "Wipe Second Input",
     .flag = &Settings::wipe_second,
     .explanation = "the second input is wiped off the first, not the first off the second"},
};
inline constexpr int kParamCount = static_cast<int>(std::size(kParams));

// Each row sets one field, and its default is within its range, so the
// editors' files offer what the plug-ins take.
constexpr bool RowsAreWhole() {
    for (const ParamInfo& p : kParams) {
        if ((p.number == nullptr) == (p.flag == nullptr) || p.min > p.initial ||
            p.initial > p.max) {
            return false;
        }
    }
    return true;
}
static_assert(RowsAreWhole());

inline constexpr const char* kAuthor = "Ombrelle effects team";

struct PluginInfo {
    const char* file;  // without ".so"; MLT's service is frei0r.<file>
    // What every host and editor lists it as: frei0r has no separate title,
    // and GStreamer names its element after it.
    const char* name;
    int plugin_type;  // F0R_PLUGIN_TYPE_FILTER or F0R_PLUGIN_TYPE_MIXER2
    const char* explanation;  // what it does, in an editor's words
    int param_count;  // the first rows of kParams
};

inline constexpr PluginInfo kFilter = {.file = "dravelin",
                                       .name = identity::kName,
                                       .plugin_type = F0R_PLUGIN_TYPE_FILTER,
                                       .explanation =
                                           "The clip warps outward from a centre, opening a "
                                           "hole onto what lies under it.",
                                       .param_count = kParamCount - 1};
// With two inputs, it has the table's last row too. Kdenlive 22.12 finds a
// transition by the words of its name only, so the name holds the two that
// people search for.
inline constexpr PluginInfo kMixer = {
    .file = "dravelin_mix",
    .name = "Quav Dravelin Wipe Transition",
    .plugin_type = F0R_PLUGIN_TYPE_MIXER2,
    .explanation = "The outgoing clip warps outward from a centre, opening onto the incoming clip.",
    .param_count = kParamCount};
inline constexpr PluginInfo kPlugins[] = {kFilter, kMixer};

}  // namespace dravelin::frei0r
