// Every setting of the effect, one row each: the host's parameter list, the
// stand-in host's setter, the tool's options, the edit file's keys, the
// preview's query and page, frei0r's parameters and the editors' files are
// all made from these rows. A row's id is what saved projects hold: it never
// changes and is never reused, and new rows go at the end.
#pragma once

#include <cstdint>
#include <span>

namespace dravelin {

enum class SettingKind : uint8_t {
    kFraction,  // a number in [min, max], shown as a percentage
    kPoint,     // a position on the layer, as fractions of its size
    kFlag,
};

// Where a setting appears. Each frei0r plug-in and editor file also names, by
// id, which of the kFrei0r settings it shows.
enum SettingPlace : unsigned {
    kInHost = 1u << 0,     // the host's parameter list, in row order after the input layer
    kInTool = 1u << 1,     // an option of the tool, --name
    kInEdit = 1u << 2,     // a key of an edit file's transitions
    kInPreview = 1u << 3,  // a query parameter of the preview and a control of its page
    kInFrei0r = 1u << 4,   // a frei0r parameter (a point is two: name_x and name_y)
};

struct SettingRow {
    int32_t id;
    const char* name;   // the option, key and query parameter; frei0r's id
    const char* label;  // what the host and the editors show
    const char* help;   // one line, for help texts and the editors' panels
    SettingKind kind;
    double initial = 0;  // a point's on both axes
    double min = 0;      // a fraction's valid range
    double max = 1;
    double slider_min = 0;  // what a fraction's slider offers
    double slider_max = 1;
    unsigned places = 0;
    // What each of a point's two frei0r numbers is, on its own; a point that
    // frei0r shows has both.
    const char* help_x = nullptr;
    const char* help_y = nullptr;
};

inline constexpr int32_t kIdCompletion = 1;
inline constexpr int32_t kIdCenter = 2;
inline constexpr int32_t kIdReverse = 3;
inline constexpr int32_t kIdWipeSecond = 4;

inline constexpr SettingRow kSettingRows[] = {
    {.id = kIdCompletion,
     .name = "completion",
     .label = "Completion",
     .help = "how far the transition has run, from 0 to 1",
     .kind = SettingKind::kFraction,
     .places = kInHost | kInTool | kInPreview | kInFrei0r},
    {.id = kIdCenter,
     .name = "center",
     .label = "Center",
     .help = "centre of the wipe",
     .kind = SettingKind::kPoint,
     .initial = 0.5,
     .places = kInHost | kInTool | kInEdit | kInPreview | kInFrei0r,
     .help_x = "horizontal centre of the wipe, as a fraction of the width",
     .help_y = "vertical centre of the wipe, as a fraction of the height"},
    {.id = kIdReverse,
     .name = "reverse",
     .label = "Reverse Transition",
     .help = "the layer survives as a shrinking disc",
     .kind = SettingKind::kFlag,
     .places = kInHost | kInTool | kInEdit | kInPreview | kInFrei0r},
    {.id = kIdWipeSecond,
     .name = "wipe_second",
     .label = "Wipe Second Input",
     .help = "the second input is wiped off the first, not the first off the second",
     .kind = SettingKind::kFlag,
     .places = kInFrei0r},
};

using SettingRows = std::span<const SettingRow>;

// The row with `id`; null if there is none.
constexpr const SettingRow* FindSetting(SettingRows rows, int32_t id) {
    for (const SettingRow& row : rows) {
        if (row.id == id) return &row;
    }
    return nullptr;
}

// Where the host lists the setting `id`: index 0 is the input layer. -1 if
// the host does not list it.
constexpr int32_t HostIndex(SettingRows rows, int32_t id) {
    int32_t index = 1;
    for (const SettingRow& row : rows) {
        if ((row.places & kInHost) == 0) continue;
        if (row.id == id) return index;
        ++index;
    }
    return -1;
}

// The input layer and the settings the host lists.
constexpr int32_t HostParamCount(SettingRows rows) {
    int32_t count = 1;
    for (const SettingRow& row : rows) count += (row.places & kInHost) != 0;
    return count;
}

// Ids unique and positive, every text there, defaults and sliders within the
// valid range.
constexpr bool RowsAreWhole(SettingRows rows) {
    for (size_t i = 0; i < rows.size(); ++i) {
        const SettingRow& row = rows[i];
        if (row.id <= 0 || row.name == nullptr || row.label == nullptr || row.help == nullptr) {
            return false;
        }
        for (size_t j = 0; j < i; ++j) {
            if (rows[j].id == row.id) return false;
        }
        if (row.kind == SettingKind::kPoint && (row.places & kInFrei0r) != 0 &&
            (row.help_x == nullptr || row.help_y == nullptr)) {
            return false;
        }
        if (row.min > row.initial || row.initial > row.max || row.slider_min < row.min ||
            row.slider_max > row.max || row.slider_min >= row.slider_max) {
            return false;
        }
    }
    return true;
}
static_assert(RowsAreWhole(kSettingRows));

// One setting's value: a fraction or flag in x (a flag is set from one half
// up), a point in x and y.
struct SettingValue {
    double x = 0;
    double y = 0;
};

}  // namespace dravelin
