// Full scales of a channel, and moving a sample between them. Files hold 8
// bits at 255 and 16 bits at 65535; the host holds 8 bits at 255 too, but 16
// bits at 32768, which puts one half on a whole number. Float channels run
// over 0..1; a scale of 0 below stands for them.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace dravelin::pixel {

inline constexpr uint32_t kFull8 = 255;
inline constexpr uint32_t kFileFull16 = 65535;
inline constexpr uint32_t kHostFull16 = 32768;

// v from 0..from_max to 0..to_max, rounded to nearest: exact both ways for
// 255 <-> 32768 and 32768 <-> 65535, since each step widens the scale.
constexpr uint32_t Rescale(uint32_t v, uint32_t from_max, uint32_t to_max) {
    const uint64_t clamped = std::min(v, from_max);
    return static_cast<uint32_t>((2 * clamped * to_max + from_max) / (2 * uint64_t{from_max}));
}

// One sample between two scales, either of which may be float (0): to an
// integer scale clamped and rounded to nearest, NaN as 0.
inline float ConvertSample(float v, uint32_t from_max, uint32_t to_max) {
    if (from_max != 0 && to_max != 0) {
        return static_cast<float>(Rescale(static_cast<uint32_t>(v), from_max, to_max));
    }
    if (to_max != 0) {
        const float x = std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f);
        return std::nearbyint(x * static_cast<float>(to_max));
    }
    if (from_max != 0) {
        return v / static_cast<float>(from_max);
    }
    return v;
}

}  // namespace dravelin::pixel
