// A probed clip as the tests describe one: its frame, rate, length and
// pixel shape, nothing read from a file.
#pragma once

#include <cstdint>

#include "tool/media/Probe.h"

namespace dravelin::tool {

inline ClipInfo Clip(int32_t w, int32_t h, Ratio rate, double seconds, Ratio aspect = {1, 1}) {
    ClipInfo c;
    c.width = w;
    c.height = h;
    c.rate = rate;
    c.seconds = seconds;
    c.pixel_aspect = aspect;
    return c;
}

}  // namespace dravelin::tool
