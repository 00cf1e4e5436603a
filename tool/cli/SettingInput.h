// The effect's settings as the tool's options, an edit file or the preview's
// query give them: by setting id, each typed by its row's kind.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <variant>

#include "params/SettingRows.h"

namespace dravelin::tool {

// A coordinate given in pixels or as a percentage of the layer's size.
struct Coordinate {
    double value = 0;
    bool percent = false;
    double Pixels(double full) const { return percent ? value / 100.0 * full : value; }
    bool operator==(const Coordinate&) const = default;
};

struct Point {
    Coordinate x, y;
    bool operator==(const Point&) const = default;
};

// A fraction, a point or a flag, as the row's kind says.
using SettingInput = std::variant<double, Point, bool>;

// Settings by id; one left out takes the effect's default.
using GivenSettings = std::map<int32_t, SettingInput>;

// The value given for `id`, if it is one of type T.
template <class T>
std::optional<T> Given(const GivenSettings& settings, int32_t id) {
    const auto it = settings.find(id);
    if (it == settings.end() || !std::holds_alternative<T>(it->second)) return std::nullopt;
    return std::get<T>(it->second);
}

}  // namespace dravelin::tool
