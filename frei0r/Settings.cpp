/*
 * Turns a host's parameter index into a field of Settings by way of the rows in kParams.
 * Describing, setting and getting each look the row up with Row, which gives null outside the
 * table, and the row's member pointers decide whether the value is a number or a flag. The
 * constructor takes the same path through SetParam, so defaults come from those rows too.
 */
#include "frei0r/Settings.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <string>
#include <utility>

#include "frei0r/PluginTable.h"

namespace dravelin::frei0r {

namespace {

constexpr size_t Length(const char* text) { return std::char_traits<char>::length(text); }

// "Title: explanation", joined at compile time: hosts keep the pointer.
template <size_t kIndex>
constexpr auto kJoined = [] {
    constexpr const char* title = kParams[kIndex].title;
    constexpr const char* explanation = kParams[kIndex].explanation;
    // The 2 is for the separator and the 1 for the terminator, which the zeroed array already
    // holds.
    std::array<char, Length(title) + 2 + Length(explanation) + 1> text{};
    auto at = std::copy_n(title, Length(title), text.begin());
    at = std::copy_n(": ", 2, at);
    std::copy_n(explanation, Length(explanation), at);
    return text;
}();

template <size_t... kIndex>
constexpr std::array<const char*, sizeof...(kIndex)> Explanations(std::index_sequence<kIndex...>) {
    return {kJoined<kIndex>.data()...};
}
constexpr auto kExplanations = Explanations(std::make_index_sequence<std::size(kParams)>());

const ParamInfo* Row(int index) {
    return index >= 0 && index < kParamCount ? &kParams[index] : nullptr;
}

}  // namespace

Settings::Settings() {
    for (int i = 0; i < kParamCount; ++i) {
        // Flags take their default this way too: an initial 0 is below one half, so false.
        SetParam(*this, i, &kParams[i].initial);
    }
}

bool DescribeParam(int index, f0r_param_info_t* info) {
    const ParamInfo* row = Row(index);
    if (row == nullptr || info == nullptr) {
        return false;
    }
    info->name = row->id;
    info->type = row->type();
    info->explanation = kExplanations[static_cast<size_t>(index)];
    return true;
}

void SetParam(Settings& settings, int index, const double* value) {
    const ParamInfo* row = Row(index);
    // NaN must go before the clamp: it compares false with both bounds, so std::clamp would hand
    // it through.
    if (row == nullptr || value == nullptr || std::isnan(*value)) {
        return;
    }
    if (row->number != nullptr) {
        settings.*row->number = std::clamp(*value, row->min, row->max);
    } else {
        settings.*row->flag = *value >= 0.5;
    }
}

void GetParam(const Settings& settings, int index, double* value) {
    const ParamInfo* row = Row(index);
    if (row == nullptr || value == nullptr) {
        return;
    }
    *value = row->number != nullptr ? settings.*row->number : (settings.*row->flag ? 1.0 : 0.0);
}

}  // namespace dravelin::frei0r
