// The host's render settings for a job, and its time line.
#pragma once

#include <cstdint>

#include "minihost/Host.h"
#include "tool/cli/Options.h"

namespace dravelin::tool {

// The host's settings for the options' quality, downsampling and pixel
// aspect.
minihost::RenderSettings SettingsFor(const Options& options);
// The host's time of a frame on the time line of `settings`: frame i at
// i * time_step / time_scale seconds.
double FrameTime(const minihost::RenderSettings& settings, int64_t frame);

}  // namespace dravelin::tool
