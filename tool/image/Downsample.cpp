/*
 * Shrinks a picture by sampling it: TapsOf picks up to four input positions along an axis, and
 * Downsample averages the grid that the two axes form, at most sixteen pixels, for each output
 * pixel. Output rows depend on the input alone, so the pool may make them in any order.
 */
#include "tool/image/Downsample.h"

#include <algorithm>
#include <array>

namespace dravelin::tool {

namespace {

constexpr int32_t kRowsPerPiece = 8;

// The input positions read for output position `out` along one axis.
struct Taps {
    std::array<int32_t, kDownsampleTaps> at{};
    int32_t count = 0;
};

Taps TapsOf(int32_t out, int32_t ratio, int32_t size) {
    const int64_t begin = int64_t{out} * ratio;
    // The last footprint is cut at the edge: size 10 at ratio 4 leaves output 2 the two positions
    // 8 and 9.
    const int64_t width = std::min<int64_t>(ratio, size - begin);
    Taps taps;
    taps.count = static_cast<int32_t>(std::min<int64_t>(width, kDownsampleTaps));
    for (int32_t i = 0; i < taps.count; ++i) {
        // Takes the middle of each of count equal parts: a width of 8 gives offsets 1, 3, 5 and 7.
        // Up to a width of four it gives each position once.
        taps.at[i] = static_cast<int32_t>(begin + (2 * i + 1) * width / (2 * taps.count));
    }
    return taps;
}

}  // namespace

Picture Downsample(const Picture& picture, int32_t ratio_x, int32_t ratio_y,
                   minihost::ThreadPool& pool) {
    Picture out(Downsampled(picture.width, ratio_x), Downsampled(picture.height, ratio_y),
                FileDepth::kFloat);
    const uint32_t from = FullScale(picture.samples);
    const uint32_t to = FullScale(FileDepth::kFloat);
    pool.ForEachPiece(out.height, kRowsPerPiece, [&](int32_t y0, int32_t y1) {
        for (int32_t oy = y0; oy < y1; ++oy) {
            const Taps rows = TapsOf(oy, ratio_y, picture.height);
            for (int32_t ox = 0; ox < out.width; ++ox) {
                const Taps columns = TapsOf(ox, ratio_x, picture.width);
                double sum[4] = {0, 0, 0, 0};
                for (int32_t j = 0; j < rows.count; ++j) {
                    for (int32_t i = 0; i < columns.count; ++i) {
                        const float* s = picture.pixel(columns.at[i], rows.at[j]);
                        const double alpha = pixel::ConvertSample(s[3], from, to);
                        for (int c = 0; c < 3; ++c) {
                            sum[c] += alpha * pixel::ConvertSample(s[c], from, to);
                        }
                        sum[3] += alpha;
                    }
                }
                float* d = out.pixel(ox, oy);
                const double n = static_cast<double>(rows.count) * columns.count;
                for (int c = 0; c < 3; ++c) {
                    // Dividing by the summed alpha makes the colour straight again; a fully
                    // transparent footprint has none to divide by and becomes black. Opaque red
                    // beside a clear pixel gives pure red at alpha 0.5.
                    d[c] = sum[3] > 0 ? static_cast<float>(sum[c] / sum[3]) : 0.0f;
                }
                d[3] = static_cast<float>(sum[3] / n);
            }
        }
    });
    return out;
}

}  // namespace dravelin::tool
