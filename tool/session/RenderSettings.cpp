/*
 * Translates the command-line options into the host's render settings and places frames on their
 * time line.
 */
#include "tool/session/RenderSettings.h"

#include <cmath>
#include <numeric>

namespace dravelin::tool {

namespace {

PF_RationalScale Rational(double v) {
    constexpr int32_t kDen = 100000;
    int32_t num = static_cast<int32_t>(std::lround(v * kDen));
    // Brings the fraction to lowest terms: 1.5 gives 150000/100000, whose divisor 50000 leaves
    // 3/2.
    const int32_t g = std::gcd(num, kDen);
    return PF_RationalScale{num / g, static_cast<uint32_t>(kDen / g)};
}

}  // namespace

minihost::RenderSettings SettingsFor(const Options& options) {
    minihost::RenderSettings s;
    s.quality = options.low_quality ? PF_Quality_LOW : PF_Quality_HI;
    s.downsample_x = PF_RationalScale{1, static_cast<uint32_t>(options.downsample_x)};
    s.downsample_y = PF_RationalScale{1, static_cast<uint32_t>(options.downsample_y)};
    s.pixel_aspect_ratio = Rational(options.pixel_aspect);
    return s;
}

double FrameTime(const minihost::RenderSettings& settings, int64_t frame) {
    // The cast comes first so that the product and the quotient are floating point, without
    // integer overflow or truncation.
    return static_cast<double>(frame) * settings.time_step / settings.time_scale;
}

}  // namespace dravelin::tool
