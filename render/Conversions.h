#pragma once

#include <cmath>
#include <cstdint>

namespace dravelin {

// Truncation towards zero into 32 bits. Values beyond the range saturate and
// NaN gives 0: with a centre far outside the layer, sampling positions can
// leave the range, and a plain cast would be undefined there.
inline int32_t TruncToInt32(double v) {
    if (!(v == v)) {
        return 0;
    }
    if (v >= 2147483647.0) {
        return INT32_MAX;
    }
    if (v <= -2147483648.0) {
        return INT32_MIN;
    }
    return static_cast<int32_t>(v);
}

}  // namespace dravelin
