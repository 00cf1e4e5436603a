// The effect's three parameters as the tool sets them: values from the
// options, else the defaults the effect itself defined, and their names.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "minihost/Host.h"
#include "tool/cli/Options.h"
#include "tool/session/Layer.h"

namespace dravelin::tool {

// Sets completion, centre and reverse as constants; unset options take the
// defaults the effect's own definitions give.
void SetParameters(minihost::Instance& instance, const Options& options, const Layer& layer,
                   double completion, bool reverse);
// Fails as SetParameters does when a centre given is outside what the host
// holds on a layer of that size at full resolution; without an effect, so
// that a plan is checked as its run will be.
void CheckCenter(const std::optional<Coordinate>& x, const std::optional<Coordinate>& y,
                 int32_t full_width, int32_t full_height);
double DefaultCompletion(const minihost::Instance& instance);
bool DefaultReverse(const minihost::Instance& instance);
// --reverse, else the effect's own default.
bool ReverseOf(const minihost::Instance& instance, const Options& options);
// Keys completion at `first` on frame 0 and, when there are more frames, at
// `last` on frame frames - 1; the host interpolates between.
void KeyCompletion(minihost::Instance& instance, const minihost::RenderSettings& settings,
                   int64_t frames, double first, double last);
// Keys completion at frame `frame`, for an ease the host cannot interpolate.
void KeyCompletionAt(minihost::Instance& instance, const minihost::RenderSettings& settings,
                     int64_t frame, double completion);
// The centre in full-resolution layer pixels: the options', else the
// effect's default.
std::pair<double, double> CenterOf(const minihost::Instance& instance, const Options& options,
                                   int32_t full_width, int32_t full_height);
// The names the effect gave its three parameters.
struct ParameterNames {
    std::string completion, center, reverse;
};
ParameterNames NamesOf(const minihost::Instance& instance);

}  // namespace dravelin::tool
