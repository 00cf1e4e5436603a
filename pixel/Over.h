// "Over", the one compositing rule of the tool, the frei0r mixer and the
// join: straight-alpha `top` laid over `bottom`. In integers the result is
// rounded to nearest once, from weights scaled so that no share is rounded
// before the sum; where top is opaque it is top, where clear it is bottom.
#pragma once

#include <cstdint>
#include <type_traits>

namespace dravelin::pixel {

// One pixel's channels in straight alpha, whatever order its memory holds.
template <typename C>
struct Straight {
    C alpha, red, green, blue;
};

// top over bottom at channels of full scale kFull (255, or the host's 32768
// for 16 bits).
template <uint32_t kFull, typename C>
constexpr Straight<C> Over(const Straight<C>& top, const Straight<C>& bottom) {
    // 32 bits hold every 8-bit product; 16-bit weights need 64.
    using W = std::conditional_t<(kFull <= 255), uint32_t, uint64_t>;
    const W a = top.alpha;
    if (a == kFull) return top;
    if (a == 0) return bottom;
    const W rest = kFull - a;
    if (bottom.alpha == kFull) {
        // The constant divisor lets the compiler multiply instead.
        auto mix = [&](C t, C b) { return static_cast<C>((t * a + b * rest + kFull / 2) / kFull); };
        return {static_cast<C>(kFull), mix(top.red, bottom.red), mix(top.green, bottom.green),
                mix(top.blue, bottom.blue)};
    }
    const W wt = a * kFull;
    const W wb = W{bottom.alpha} * rest;
    const W total = wt + wb;
    auto mix = [&](C t, C b) { return static_cast<C>((t * wt + b * wb + total / 2) / total); };
    return {static_cast<C>((total + kFull / 2) / kFull), mix(top.red, bottom.red),
            mix(top.green, bottom.green), mix(top.blue, bottom.blue)};
}

// Colour c of alpha a over black, both at full scale kFull: c * a / kFull
// rounded to nearest, which never falls on a half since kFull is odd. At
// 255 and 65535 this is nearbyint(c * a / 255.0f) at 8 bits and nearbyint(c * a / 65535.0) in
// double at 16.
template <uint32_t kFull, typename C>
constexpr C OverBlack(C c, C a) {
    static_assert(kFull % 2 == 1, "an even scale would put halves to round");
    using W = std::conditional_t<(kFull <= 255), uint32_t, uint64_t>;
    return static_cast<C>((W{c} * a + kFull / 2) / kFull);
}

// The float form, channels 0..1 in the order red, green, blue, alpha; out
// may be either input.
inline void OverFloat(const float* top, const float* bottom, float* out) {
    const float a = top[3] + bottom[3] * (1.0f - top[3]);
    for (int c = 0; c < 3; ++c) {
        const float premult = top[c] * top[3] + bottom[c] * bottom[3] * (1.0f - top[3]);
        out[c] = a > 0.0f ? premult / a : 0.0f;
    }
    out[3] = a;
}

}  // namespace dravelin::pixel
