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

// The three parameters the tool sets, as the effect should have defined them.
void CheckDefinitions(const minihost::Instance& instance) {
    const minihost::ParamStore& p = instance.params;
    if (p.count() < kParamCount - 1 ||
        p.definition(kParamCompletion).param_type != PF_Param_FIX_SLIDER ||
        p.definition(kParamCenter).param_type != PF_Param_POINT ||
        p.definition(kParamReverse).param_type != PF_Param_CHECKBOX) {
        throw Failure("the effect did not define completion, centre and reverse parameters");
    }
}

// The centre is given at full resolution; the effect reads it in 16.16 fixed
// point at the layer's current one, which holds whole pixels -32768..32767.
double CenterAtRender(const Coordinate& c, int32_t full, int32_t downsample) {
    const double lo = -32768.0 * downsample;
    const double hi = 32767.0 * downsample;
    const double pixels = c.Pixels(full);
    if (!(pixels >= lo && pixels <= hi)) {
        std::string given = FormatNumber(c.value);
        if (c.percent) given += "% (" + FormatNumber(pixels) + " pixels)";
        throw UsageError("--center: " + given + " is outside " + FormatNumber(lo) + ".." +
                         FormatNumber(hi) + " pixels, the range the host holds" +
                         (downsample > 1 ? " at --downsample " + std::to_string(downsample) : ""));
    }
    return pixels / downsample;
}

// The options' centre, else the effect's default: a point's defaults are
// percentages of the layer's size.
std::pair<Coordinate, Coordinate> CenterCoordinates(const minihost::Instance& instance,
                                                    const Options& options) {
    CheckDefinitions(instance);
    const PF_PointDef& point = instance.params.definition(kParamCenter).u.td;
    return {options.center_x.value_or(Coordinate{FromFixed(point.x_dephault), true}),
            options.center_y.value_or(Coordinate{FromFixed(point.y_dephault), true})};
}

}  // namespace

void CheckCenter(const std::optional<Coordinate>& x, const std::optional<Coordinate>& y,
                 int32_t full_width, int32_t full_height) {
    if (x) CenterAtRender(*x, full_width, 1);
    if (y) CenterAtRender(*y, full_height, 1);
}

double DefaultCompletion(const minihost::Instance& instance) {
    CheckDefinitions(instance);
    return FromFixed(instance.params.definition(kParamCompletion).u.fd.dephault);
}

bool ReverseOf(const minihost::Instance& instance, const Options& options) {
    return options.reverse || DefaultReverse(instance);
}

void KeyCompletion(minihost::Instance& instance, const minihost::RenderSettings& settings,
                   int64_t frames, double first, double last) {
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

bool DefaultReverse(const minihost::Instance& instance) {
    CheckDefinitions(instance);
    return instance.params.definition(kParamReverse).u.bd.dephault != 0;
}

ParameterNames NamesOf(const minihost::Instance& instance) {
    CheckDefinitions(instance);
    const minihost::ParamStore& p = instance.params;
    // A checkbox shows its label beside the box; its name may be empty.
    const PF_ParamDef& reverse = p.definition(kParamReverse);
    const char* label = reverse.u.bd.u.nameptr;
    return {p.definition(kParamCompletion).name, p.definition(kParamCenter).name,
            reverse.name[0] == '\0' && label != nullptr ? label : reverse.name};
}

std::pair<double, double> CenterOf(const minihost::Instance& instance, const Options& options,
                                   int32_t full_width, int32_t full_height) {
    const auto [x, y] = CenterCoordinates(instance, options);
    return {x.Pixels(full_width), y.Pixels(full_height)};
}

void SetParameters(minihost::Instance& instance, const Options& options, const Layer& layer,
                   double completion, bool reverse) {
    const auto [x, y] = CenterCoordinates(instance, options);
    minihost::SetEffectSettings(
        instance.params, {.values = {{kIdCompletion, {completion}},
                                     {kIdCenter,
                                      {CenterAtRender(x, layer.full_width, options.downsample_x),
                                       CenterAtRender(y, layer.full_height, options.downsample_y)}},
                                     {kIdReverse, {reverse ? 1.0 : 0.0}}}});
}

}  // namespace dravelin::tool
