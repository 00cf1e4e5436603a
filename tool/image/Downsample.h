// The input layer at a preview resolution, as the host makes it when its
// downsample ratio is set.
#pragma once

#include <cstdint>

#include "minihost/ThreadPool.h"
#include "tool/image/Picture.h"

namespace dravelin::tool {

// At most this many input pixels a side are read for one output pixel.
inline constexpr int32_t kDownsampleTaps = 4;

// A size shrunk by a ratio, rounded up as the host rounds it; in 64 bits,
// since a ratio may be as large as an int holds.
inline int32_t Downsampled(int32_t size, int32_t ratio) {
    return static_cast<int32_t>((int64_t{size} + ratio - 1) / ratio);
}

// The picture shrunk by integer ratios, its size rounded up: each output
// pixel is the premultiplied mean of the input pixels its footprint covers,
// or, for a footprint wider than kDownsampleTaps, of kDownsampleTaps evenly
// spaced ones, so that the cost follows the output's pixels whatever the
// ratio. Float result.
Picture Downsample(const Picture& picture, int32_t ratio_x, int32_t ratio_y,
                   minihost::ThreadPool& pool);

}  // namespace dravelin::tool
