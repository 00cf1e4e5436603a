// Doubles into the host's signed 16.16 fixed point, the one rounding rule of
// every caller that hands values to the effect, and back.
#pragma once

#include <cmath>
#include <cstdint>

#include "host/HostInterface.h"

namespace dravelin {

// Rounds to the nearest 1/65536, halves away from zero (std::lround), so the
// result does not depend on the floating-point rounding mode. Values beyond
// the range saturate at its ends and NaN gives 0; callers that take values
// from users check their range first.
inline PF_Fixed ToFixed(double v) {
    constexpr double kMin = INT32_MIN;
    constexpr double kMax = INT32_MAX;
    const double scaled = v * PF_FIXED_ONE;
    if (std::isnan(scaled)) return 0;
    if (scaled <= kMin) return INT32_MIN;
    if (scaled >= kMax) return INT32_MAX;
    return static_cast<PF_Fixed>(std::lround(scaled));
}

// The exact double of a 16.16 value.
inline constexpr double FromFixed(PF_Fixed v) { return v / static_cast<double>(PF_FIXED_ONE); }

}  // namespace dravelin
