// The effect's settings as the tool sets them: values given, else the
// defaults the effect itself defined, and the names it gave them.
#pragma once

#include <cstdint>
#include <string>

#include "minihost/Host.h"
#include "tool/cli/Options.h"
#include "tool/session/Layer.h"

namespace dravelin::tool {

// Sets each setting the host lists as a constant: `driven`'s value (one the
// command sets itself), else the options', else the effect's own default.
void SetParameters(minihost::Instance& instance, const Options& options, const Layer& layer,
                   const GivenSettings& driven = {});
// Fails as SetParameters does when a point given is outside what the host
// holds on a layer of that size at full resolution; without an effect, so
// that a plan is checked as its run will be.
void CheckPoints(const GivenSettings& settings, int32_t full_width, int32_t full_height);
// The default the effect defined for a setting the host lists; a point's in
// percentages of the layer's size.
SettingInput DefaultOf(const minihost::Instance& instance, const SettingRow& row);
// The name the effect gave a setting the host lists.
std::string NameOf(const minihost::Instance& instance, const SettingRow& row);
// Keys completion at `first` on frame 0 and, when there are more frames, at
// `last` on frame frames - 1; the host interpolates between.
void KeyCompletion(minihost::Instance& instance, const minihost::RenderSettings& settings,
                   int64_t frames, double first, double last);
// Keys completion at frame `frame`, for an ease the host cannot interpolate.
void KeyCompletionAt(minihost::Instance& instance, const minihost::RenderSettings& settings,
                     int64_t frame, double completion);

}  // namespace dravelin::tool
