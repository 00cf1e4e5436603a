#include "tool/session/Parameters.h"

#include <cmath>
#include <string>

#include "host/Fixed.h"
#include "minihost/effect/EffectParams.h"
#include "tool/base/Failure.h"
#include "tool/base/Text.h"
#include "tool/session/RenderSettings.h"

namespace dravelin::tool {

namespace {

PF_ParamType TypeOf(SettingKind kind) {
    switch (kind) {
        case SettingKind::kFraction:
            return PF_Param_FIX_SLIDER;
        case SettingKind::kPoint:
            return PF_Param_POINT;
        case SettingKind::kFlag:
            break;
    }
    return PF_Param_CHECKBOX;
}

// The definition of a setting the host lists, checked to be of its kind.
const PF_ParamDef& DefinitionOf(const minihost::Instance& instance, const SettingRow& row) {
    const int32_t index = HostIndex(kSettingRows, row.id);
    const minihost::ParamStore& p = instance.params;
    if (index < 1 || index > p.count() || p.definition(index).param_type != TypeOf(row.kind)) {
        throw Failure(std::string("the effect did not define its parameter '") + row.name + "'");
    }
    return p.definition(index);
}

// A point is given at full resolution; the effect reads it in 16.16 fixed
// point at the layer's current one, which holds whole pixels -32768..32767.
double PointAtRender(const SettingRow& row, const Coordinate& c, int32_t full, int32_t downsample) {
    const double lo = -32768.0 * downsample;
    const double hi = 32767.0 * downsample;
    const double pixels = c.Pixels(full);
    if (!(pixels >= lo && pixels <= hi)) {
        std::string given = FormatNumber(c.value);
        if (c.percent) given += "% (" + FormatNumber(pixels) + " pixels)";
        throw UsageError("--" + std::string(row.name) + ": " + given + " is outside " +
                         FormatNumber(lo) + ".." + FormatNumber(hi) +
                         " pixels, the range the host holds" +
                         (downsample > 1 ? " at --downsample " + std::to_string(downsample) : ""));
    }
    return pixels / downsample;
}

const SettingInput* Find(const GivenSettings& settings, int32_t id) {
    const auto it = settings.find(id);
    return it == settings.end() ? nullptr : &it->second;
}

}  // namespace

void CheckPoints(const GivenSettings& settings, int32_t full_width, int32_t full_height) {
    for (const auto& [id, value] : settings) {
        const SettingRow* row = FindSetting(kSettingRows, id);
        const Point* point = std::get_if<Point>(&value);
        if (row == nullptr || point == nullptr) continue;
        PointAtRender(*row, point->x, full_width, 1);
        PointAtRender(*row, point->y, full_height, 1);
    }
}

SettingInput DefaultOf(const minihost::Instance& instance, const SettingRow& row) {
    const PF_ParamDef& def = DefinitionOf(instance, row);
    switch (row.kind) {
        case SettingKind::kFraction:
            return FromFixed(def.u.fd.dephault);
        case SettingKind::kPoint:
            return Point{{FromFixed(def.u.td.x_dephault), true},
                         {FromFixed(def.u.td.y_dephault), true}};
        case SettingKind::kFlag:
            break;
    }
    return def.u.bd.dephault != 0;
}

std::string NameOf(const minihost::Instance& instance, const SettingRow& row) {
    const PF_ParamDef& def = DefinitionOf(instance, row);
    // A checkbox shows its label beside the box; its name may be empty.
    if (row.kind == SettingKind::kFlag && def.name[0] == '\0' && def.u.bd.u.nameptr != nullptr) {
        return def.u.bd.u.nameptr;
    }
    return def.name;
}

void KeyCompletion(minihost::Instance& instance, const minihost::RenderSettings& settings,
                   int64_t frames, double first, double last) {
    // A single frame gets this key alone and `last` goes unused. With 5 frames the second key lies
    // on frame 4, so the final frame has exactly `last`.
    instance.params.SetKey(kParamCompletion, 0.0, {ToFixed(first), 0});
    if (frames > 1) {
        instance.params.SetKey(kParamCompletion, FrameTime(settings, frames - 1),
                               {ToFixed(last), 0});
    }
}

void KeyCompletionAt(minihost::Instance& instance, const minihost::RenderSettings& settings,
                     int64_t frame, double completion) {
    instance.params.SetKey(kParamCompletion, FrameTime(settings, frame), {ToFixed(completion), 0});
}

void SetParameters(minihost::Instance& instance, const Options& options, const Layer& layer,
                   const GivenSettings& driven) {
    minihost::EffectSettings settings;
    for (const SettingRow& row : kSettingRows) {
        if ((row.places & kInHost) == 0) continue;
        const SettingInput* given = Find(driven, row.id);
        if (given == nullptr) given = Find(options.settings, row.id);
        const SettingInput value = given != nullptr ? *given : DefaultOf(instance, row);
        if (const Point* p = std::get_if<Point>(&value)) {
            settings.values[row.id] = {
                PointAtRender(row, p->x, layer.full_width, options.downsample_x),
                PointAtRender(row, p->y, layer.full_height, options.downsample_y)};
        } else if (const double* v = std::get_if<double>(&value)) {
            settings.values[row.id] = {*v};
        } else {
            settings.values[row.id] = {std::get<bool>(value) ? 1.0 : 0.0};
        }
    }
    minihost::SetEffectSettings(instance.params, settings);
}

}  // namespace dravelin::tool
