#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "tool/image/Downsample.h"

namespace dravelin::tool {
namespace {

// Straight RGBA at the picture's scale, with clear, half-clear and opaque
// pixels of unlike colours side by side.
Picture Fixture(int32_t w, int32_t h, FileDepth samples) {
    Picture p(w, h, samples);
    const float full = samples == FileDepth::kFloat ? 1.0f : static_cast<float>(FullScale(samples));
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            float* s = p.pixel(x, y);
            const int k = (x * 7 + y * 13) % 11;
            s[0] = std::round(full * static_cast<float>(k) / 10.0f);
            s[1] = std::round(full * static_cast<float>((x + y) % 5) / 4.0f);
            s[2] = std::round(full * static_cast<float>(y % 3) / 2.0f);
            s[3] = std::round(full * static_cast<float>((x * 3 + y) % 4) / 3.0f);
            if (samples == FileDepth::kFloat) {
                for (int c = 0; c < 4; ++c) s[c] /= full;
            }
        }
    }
    return p;
}

// Written from the rule as a user reads it: the pixels of a footprint, or
// kDownsampleTaps of them spread evenly over a wider one, averaged with
// their alpha as weight.
std::vector<int32_t> Read(int32_t out, int32_t ratio, int32_t size) {
    const int64_t begin = int64_t{out} * ratio;
    const int64_t width = std::min<int64_t>(ratio, size - begin);
    std::vector<int32_t> at;
    if (width <= kDownsampleTaps) {
        for (int64_t i = 0; i < width; ++i) at.push_back(static_cast<int32_t>(begin + i));
        return at;
    }
    for (int i = 0; i < kDownsampleTaps; ++i) {
        const double middle = (i + 0.5) * static_cast<double>(width) / kDownsampleTaps;
        at.push_back(static_cast<int32_t>(begin + static_cast<int64_t>(std::floor(middle))));
    }
    return at;
}

TEST(Downsample, AveragesWhatEachOutputPixelCovers) {
    struct Case {
        int32_t width, height, ratio_x, ratio_y;
        FileDepth samples;
    };
    const Case cases[] = {
        {9, 7, 2, 2, FileDepth::k8},        // a partial footprint at the right and bottom
        {12, 5, 3, 1, FileDepth::k16},      // one axis only
        {16, 16, 4, 4, FileDepth::kFloat},  // the widest footprint read whole
        {23, 11, 5, 7, FileDepth::k8},      // footprints sampled
        {40, 9, 1000, 3, FileDepth::k16},   // one column from a ratio past the picture
    };
    minihost::ThreadPool pool(3);
    for (const Case& c : cases) {
        const std::string what = std::to_string(c.width) + "x" + std::to_string(c.height) + " / " +
                                 std::to_string(c.ratio_x) + "," + std::to_string(c.ratio_y);
        const Picture in = Fixture(c.width, c.height, c.samples);
        const Picture out = Downsample(in, c.ratio_x, c.ratio_y, pool);
        ASSERT_EQ(out.width, (c.width + c.ratio_x - 1) / c.ratio_x) << what;
        ASSERT_EQ(out.height, (c.height + c.ratio_y - 1) / c.ratio_y) << what;
        EXPECT_EQ(out.samples, FileDepth::kFloat) << what;
        const double full =
            c.samples == FileDepth::kFloat ? 1.0 : static_cast<double>(FullScale(c.samples));
        for (int32_t oy = 0; oy < out.height; ++oy) {
            for (int32_t ox = 0; ox < out.width; ++ox) {
                double sum[4] = {0, 0, 0, 0};
                int n = 0;
                for (int32_t y : Read(oy, c.ratio_y, c.height)) {
                    for (int32_t x : Read(ox, c.ratio_x, c.width)) {
                        const float* s = in.pixel(x, y);
                        const double alpha = s[3] / full;
                        for (int ch = 0; ch < 3; ++ch) sum[ch] += alpha * (s[ch] / full);
                        sum[3] += alpha;
                        ++n;
                    }
                }
                const float* d = out.pixel(ox, oy);
                for (int ch = 0; ch < 3; ++ch) {
                    const double want = sum[3] > 0 ? sum[ch] / sum[3] : 0.0;
                    EXPECT_NEAR(d[ch], want, 1e-6) << what << " at " << ox << "," << oy;
                }
                EXPECT_NEAR(d[3], sum[3] / n, 1e-6) << what << " at " << ox << "," << oy;
            }
        }
    }
}

// A clear pixel lends its colour nothing: beside an opaque one, the mean is
// the opaque one's colour at half the alpha.
TEST(Downsample, ClearPixelsDoNotBleed) {
    Picture in(2, 1, FileDepth::k8);
    const float pixels[8] = {255, 0, 0, 0, 0, 0, 255, 255};
    std::copy(pixels, pixels + 8, in.rgba.begin());
    minihost::ThreadPool pool(1);
    const Picture out = Downsample(in, 2, 1, pool);
    EXPECT_EQ(out.rgba, (std::vector<float>{0.0f, 0.0f, 1.0f, 0.5f}));
}

}  // namespace
}  // namespace dravelin::tool
