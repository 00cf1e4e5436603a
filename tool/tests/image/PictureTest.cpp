/*
 * Converts a two-pixel 16-bit RGBA picture to the host's alpha-first world and back, checking the
 * channel order and the rounding between the file's 0..65535 and the host's 0..32768.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "pixel/Scales.h"
#include "tool/image/Picture.h"

namespace dravelin::tool {
namespace {

TEST(WorldConversion, ReordersToAlphaFirstAndBack) {
    Picture p(2, 1, FileDepth::k16);
    const float values[8] = {0, 2, 65535, 1, 65535, 32768, 130, 7};  // RGBA RGBA
    std::copy(values, values + 8, p.rgba.begin());
    minihost::ThreadPool pool(2);
    const minihost::World w = ToWorld(p, minihost::Depth::k16, pool);
    const PF_Pixel16& first = w.at<PF_Pixel16>(0, 0);
    // 1 * 32768 / 65535 is just over one half and rounds up to host 1. File green 2 lands on 1 as
    // well, so the way back gives 2 for both.
    EXPECT_EQ(first.alpha, 1);
    EXPECT_EQ(first.red, 0);
    EXPECT_EQ(first.green, 1);
    EXPECT_EQ(first.blue, 32768);
    // Every value above came from the host's own 16-bit scale and must return.
    const Picture back = FromWorld(w, FileDepth::k16);
    for (size_t i = 0; i < 8; ++i) {
        const uint32_t v = static_cast<uint32_t>(values[i]);
        const uint32_t expected =
            pixel::Rescale(pixel::Rescale(v, pixel::kFileFull16, pixel::kHostFull16),
                           pixel::kHostFull16, pixel::kFileFull16);
        EXPECT_EQ(back.rgba[i], static_cast<float>(expected)) << i;
    }
    EXPECT_EQ(back.rgba[3], 2.0f);  // host 1 is file 2
}

}  // namespace
}  // namespace dravelin::tool
